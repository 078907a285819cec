// The Security manager's command parameters: BLOB variables read and
// replaced, keys imported from and exported into them whole (a 2,048-bit
// private key is longer than the 1,024 bytes once reserved), the certificate
// request stored, long parameters past the count read as 0; and the key and
// BLOB commands over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "server/NetworkHost.h"
#include "server/SecurityLibrary.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ProcessVariables.h"

namespace {

using namespace lang;
using Bytes = std::vector<uint8_t>;

// Runs the SecurityManager and the numbered operations against real process variables. Tests put
// values in with Store or StoreBlob, name the variables through Designator, hand those to a call
// built by CallOf or RunOperation, and look at the outcome with BlobOf.
class SecurityParametersTest : public test_values::ProcessVariablesTest {
protected:
    // The base class goes first because the variables it provides are used by the rest. A missing
    // library or manager stops the test here, so the bodies can use fSecurity without checking it.
    void SetUp() override {
        test_values::ProcessVariablesTest::SetUp();
        ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
        fSecurity = GetSecurityManager();
        ASSERT_NE(fSecurity, nullptr);
    }
    void TearDown() override {
        // ClearValue works on the loaded copy, so the variable is overwritten with undefined
        // straight after; otherwise it would keep the bytes of a cleared value. A test that stores
        // into a new name must add it to this list.
        for (const char* name : {"a", "b", "c", "n", "codes", "texts"}) {
            LangValue v = Load(name);
            ClearValue(v);
            Store(name, UndefinedValue());
        }
        ResetNetworkHost();
        test_values::ProcessVariablesTest::TearDown();
    }

    // Replaces what the variable holds with a BLOB made by hand. The new block belongs to the
    // variable from then on: nothing here disposes it, and the next StoreBlob or TearDown clears
    // it.
    void StoreBlob(const char* name, const Bytes& bytes) {
        LangValue old = Load(name);
        ClearValue(old);
        LangValue v = UndefinedValue();
        v.SetKind(kKindBlob);
        v.SetU32(kOffBlockSize, uint32_t(bytes.size()));
        Handle block = 0;
        // An empty BLOB is size 0 with a null handle; no zero-length block is allocated.
        if (!bytes.empty()) {
            block = mac::NewHandle(int32_t(bytes.size()));
            std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
        }
        v.SetHandleAt(kOffBlockHandle, block);
        Store(name, v);
    }
    // Gives a copy of the bytes. A variable that is no BLOB and a BLOB with a null handle both
    // come back empty, so an empty result does not tell the two apart.
    Bytes BlobOf(const char* name) {
        const LangValue v = Load(name);
        if (v.Kind() != kKindBlob || !v.HandleAt(kOffBlockHandle)) return {};
        const uint8_t* data = mac::HandleData(v.HandleAt(kOffBlockHandle));
        return Bytes(data, data + v.U32(kOffBlockSize));
    }
    // Builds the value that stands for a local variable when it is passed as an argument. The
    // bytes are zeroed first so that fields not set here are 0.
    static LangValue Designator(const char* name) {
        LangValue d = UndefinedValue();
        std::memset(d.bytes, 0, sizeof d.bytes);
        d.SetKind(1);
        d.SetU8(kOffFlags, 1);
        // The name is stored as a length byte followed by its characters without a NUL: "codes"
        // becomes 5, then c, o, d, e, s.
        d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
        std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
        d.SetI32(kOffPtrElement, -1);
        d.SetU8(kOffPtrScope, kScopeLocal);
        return d;
    }

    // A call over the given arguments (kept by the caller).
    static CommandCall CallOf(std::vector<LangValue*>& arguments) {
        // The call points into the vector's own storage, so the vector must outlive it and must
        // not grow meanwhile. Taking it by non-const reference keeps temporaries out.
        CommandCall call;
        call.arguments = arguments.data();
        call.argumentCount = int16_t(arguments.size());
        return call;
    }

    SecurityManager* fSecurity = nullptr;
};

TEST_F(SecurityParametersTest, KeysGoIntoBlobVariablesWholeAndComeBack) {
    // Parameter numbers start at 1: here 1 is variable a, 2 is variable b, and 3 is the number
    // 2048 passed directly, without a designator.
    LangValue a = Designator("a"), b = Designator("b"), bits = test_values::Longint(2048);
    std::vector<LangValue*> arguments = {&a, &b, &bits};
    const CommandCall call = CallOf(arguments);
    EXPECT_EQ(SecurityManager::GetParameterCount(call), 3);
    EXPECT_EQ(SecurityManager::GetLongParameter(call, 3), 2048);
    EXPECT_EQ(SecurityManager::GetLongParameter(call, 4), 0);  // past the count
    SLRsaKey* key = fSecurity->CreateRSAKey(2048);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(fSecurity->ExportPrivateKeyParameter(key, call, 1));
    ASSERT_TRUE(fSecurity->ExportPublicKeyParameter(key, call, 2));
    // The key goes before the BLOBs are looked at, so the imports below show that the exported
    // bytes do not depend on the key object.
    fSecurity->DeleteRSAKey(key);
    EXPECT_GT(BlobOf("a").size(), 1024u);
    // The modulus of a 2,048-bit key takes 256 bytes by itself, so a whole public key is well
    // above 200.
    EXPECT_GT(BlobOf("b").size(), 200u);
    // What was exported imports again; an empty BLOB gives no key.
    SLRsaKey* privateKey = fSecurity->ImportPrivateKeyParameter(call, 1);
    SLRsaKey* publicKey = fSecurity->ImportPublicKeyParameter(call, 2);
    ASSERT_NE(privateKey, nullptr);
    ASSERT_NE(publicKey, nullptr);
    // The key's size is counted in bytes: 2048 / 8 = 256.
    EXPECT_EQ(publicKey->methods->size(publicKey), 256);
    // Each import made a key object of its own, which the caller has to delete.
    fSecurity->DeleteRSAKey(privateKey);
    fSecurity->DeleteRSAKey(publicKey);
    StoreBlob("a", {});
    EXPECT_EQ(fSecurity->ImportPrivateKeyParameter(call, 1), nullptr);
    // Bytes that are present but are no key must give null just as the empty BLOB did.
    StoreBlob("a", {1, 2, 3});
    EXPECT_EQ(fSecurity->ImportPrivateKeyParameter(call, 1), nullptr);
    EXPECT_EQ(fSecurity->ImportPublicKeyParameter(call, 3), nullptr);  // a number, no BLOB
}

TEST_F(SecurityParametersTest, BlobParametersAreReadAndReplacedOnlyInBlobVariables) {
    // Three variables for three cases: a holds a BLOB, n a number, and c is left undefined.
    LangValue a = Designator("a"), n = Designator("n"), c = Designator("c");
    std::vector<LangValue*> arguments = {&a, &n, &c};
    const CommandCall call = CallOf(arguments);
    StoreBlob("a", {1, 2, 3});
    Store("n", test_values::Longint(7));
    Bytes bytes;
    ASSERT_TRUE(SecurityManager::GetBlobParameter(call, 1, &bytes));
    EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
    // Parameter 2 exists but holds a number; parameter 4 lies past the count of 3. Both are told
    // by false.
    EXPECT_FALSE(SecurityManager::GetBlobParameter(call, 2, &bytes));
    EXPECT_FALSE(SecurityManager::GetBlobParameter(call, 4, &bytes));
    // Replaced, assigned to an undefined variable, refused for a number.
    EXPECT_TRUE(SecurityManager::SetBlobParameter({9, 8}, call, 1));
    EXPECT_EQ(BlobOf("a"), (Bytes{9, 8}));
    EXPECT_TRUE(SecurityManager::SetBlobParameter({5}, call, 3));
    EXPECT_EQ(BlobOf("c"), (Bytes{5}));
    EXPECT_FALSE(SecurityManager::SetBlobParameter({5}, call, 2));
    // A refused replacement must leave the old value alone, so n is still 7.
    EXPECT_EQ(Load("n").I32(kOffPayload), 7);
    // Setting no bytes counts as success and empties the variable.
    EXPECT_TRUE(SecurityManager::SetBlobParameter({}, call, 1));
    EXPECT_TRUE(BlobOf("a").empty());
}

TEST_F(SecurityParametersTest, TheSignedRequestIsStoredInItsBlob) {
    LangValue a = Designator("a"), b = Designator("b");
    std::vector<LangValue*> arguments = {&a, &b};
    const CommandCall call = CallOf(arguments);
    SLRsaKey* key = fSecurity->CreateRSAKey(2048);
    SLRequest* request = fSecurity->CreateCertificateRequest();
    ASSERT_NE(request, nullptr);
    // The length 14 counts the characters of "clinic.example" without the closing NUL. Entries go
    // in before sign, since the signature covers them.
    ASSERT_EQ(request->methods->addEntry(request, 6, "clinic.example", 14), 0);
    ASSERT_EQ(request->methods->sign(request, key), 0);
    ASSERT_TRUE(fSecurity->ExportRequestParameter(request, call, 2));
    // Request and key are released before b is read, so the text found there must be the
    // variable's own copy.
    fSecurity->DeleteCertificateRequest(request);
    fSecurity->DeleteRSAKey(key);
    const Bytes pem = BlobOf("b");
    EXPECT_NE(std::string(pem.begin(), pem.end()).find("BEGIN CERTIFICATE REQUEST"), std::string::npos);
    EXPECT_FALSE(fSecurity->ExportRequestParameter(nullptr, call, 2));
}

// The commands by operation number; the status word after each (OK's source).
int16_t RunOperation(int32_t operation, std::vector<LangValue*> arguments) {
    // Arguments arrive by value, so the vector the call points into lives until the status word
    // has been read.
    CommandCall call;
    call.arguments = arguments.data();
    call.argumentCount = int16_t(arguments.size());
    // True means that the operation number was handled, not that it succeeded: the failing runs
    // below pass this check too and differ in the status word.
    EXPECT_TRUE(RunSecurityOperation(operation, call));
    return CurrentProcessRecord()->statusWord;
}

TEST_F(SecurityParametersTest, TheKeyAndBlobCommandsEncryptDecryptAndSignThroughTheirParameters) {
    LangValue a = Designator("a"), b = Designator("b"), c = Designator("c"), bits = test_values::Longint(2048);
    // The private key lands in a and the public key in b; the operations below depend on that
    // order.
    ASSERT_EQ(RunOperation(kSecurityGenerateKeyPair, {&a, &b, &bits}), 1);
    ASSERT_GT(BlobOf("a").size(), 1024u);
    ASSERT_GT(BlobOf("b").size(), 200u);
    // Encrypted with the private key behind its 3-byte header, decrypted
    // with the public one.
    const Bytes plain = {'c', 'l', 'i', 'n', 'i', 'c'};
    StoreBlob("c", plain);
    ASSERT_EQ(RunOperation(kSecurityEncryptBlob, {&c, &a}), 1);
    const Bytes sealed = BlobOf("c");
    // Checked first because the next line takes three bytes from the front.
    ASSERT_GT(sealed.size(), 3u);
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 3), (Bytes{1, 2, 0}));
    ASSERT_EQ(RunOperation(kSecurityDecryptBlob, {&c, &b}), 1);
    EXPECT_EQ(BlobOf("c"), plain);
    EXPECT_EQ(PendingRuntimeError(), 0);
    // The wrong key: the error is recorded and the data stays as it was.
    StoreBlob("c", sealed);
    EXPECT_EQ(RunOperation(kSecurityDecryptBlob, {&c, &a}), 0);
    EXPECT_EQ(PendingRuntimeError(), kSecurityFailureCode);
    EXPECT_EQ(BlobOf("c"), sealed);
    // A recorded error stays pending until cleared; left in place, it would make the next check
    // pass on an old error.
    ClearPendingRuntimeError();
    // Nothing to encrypt is an error; nothing to decrypt is only shown.
    StoreBlob("c", {});
    EXPECT_EQ(RunOperation(kSecurityEncryptBlob, {&c, &a}), 0);
    EXPECT_EQ(PendingRuntimeError(), kSecurityFailureCode);
    ClearPendingRuntimeError();
    EXPECT_EQ(RunOperation(kSecurityDecryptBlob, {&c, &b}), 0);
    EXPECT_EQ(PendingRuntimeError(), 0);
    // The request: one entry per code, signed with the private key.
    LangValue codes = UndefinedValue(), texts = UndefinedValue();
    ASSERT_TRUE(NewLongArrayValue(codes));
    ASSERT_TRUE(NewTextArrayValue(texts));
    ASSERT_TRUE(AppendNumberToArray(codes, 6));
    // 0x0e is the length byte, 14. The literal is split because the c of "clinic" is a hex digit
    // and would otherwise be read into the escape.
    const uint8_t name[] = "\x0e" "clinic.example";
    ASSERT_TRUE(AppendTextToArray(texts, name));
    Store("codes", codes);
    Store("texts", texts);
    LangValue codesArgument = Designator("codes"), textsArgument = Designator("texts");
    // Emptied so that the request found afterwards cannot be left from the steps before.
    StoreBlob("c", {});
    ASSERT_EQ(RunOperation(kSecurityCertificateRequest, {&a, &c, &codesArgument, &textsArgument}), 1);
    const Bytes pem = BlobOf("c");
    EXPECT_NE(std::string(pem.begin(), pem.end()).find("BEGIN CERTIFICATE REQUEST"), std::string::npos);
    // Without a usable key nothing is made and nothing reported.
    StoreBlob("a", {1, 2, 3});
    StoreBlob("c", {});
    EXPECT_EQ(RunOperation(kSecurityCertificateRequest, {&a, &c, &codesArgument, &textsArgument}), 0);
    EXPECT_EQ(PendingRuntimeError(), 0);
    EXPECT_TRUE(BlobOf("c").empty());
}

}  // namespace
