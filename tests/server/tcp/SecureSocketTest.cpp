// The secure-socket library: loading (and refusing a copy that lacks an
// entry), the BLOB functions, the key-file check, and TLS against the
// openssl tool's s_client and s_server on 127.0.0.1 with a certificate the
// test makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/SslLibraryState.h"
#include "server/NetworkHost.h"
#include "server/SecurityLibrary.h"
#include "tests/server/tcp/TcpTestPeer.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempFolder.h"

using tcp_test::DriveUntil;

namespace {

// Runs a shell command line of the openssl tool on a thread of its own and
// keeps its output; the test drives the component meanwhile.
class Tool {
public:
    // The command starts at once, on the new thread. The timeout ends it after 15 seconds whatever
    // happens, and stderr is joined to the output because openssl writes much of its report there.
    explicit Tool(std::string command)
        : fThread([this, command] {
              FILE* p = popen(("timeout 15 " + command + " 2>&1").c_str(), "r");
              if (p) {
                  char line[512];
                  while (fgets(line, sizeof line, p)) fOutput += line;
                  pclose(p);
              }
              // Set after the last write to fOutput. Output may be read only once Done has
              // returned true, since the string itself has no lock.
              fDone = true;
          }) {}
    // Waits for the command to end, so a test must let its tool finish, or leaving the scope takes
    // up to the 15 seconds.
    ~Tool() { fThread.join(); }
    bool Done() const { return fDone; }
    const std::string& Output() const { return fOutput; }

private:
    std::string fOutput;
    std::atomic<bool> fDone{false};
    // Has to stay the last member: members are initialised in this order, and the thread uses
    // fOutput and fDone as soon as it starts.
    std::thread fThread;
};

std::string gLogged;
void CaptureLog(const char* line) { gLogged += std::string(line) + "\n"; }

class SecureSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadNetworkComponentsFrom(""));
        // The log text is global and would otherwise carry lines from an earlier test into the
        // searches.
        gLogged.clear();
        SetSecurityLogFunction(&CaptureLog);
    }

    // A self-signed certificate for 127.0.0.1 and its 2,048-bit key (0600).
    void MakeCertificate() {
        const std::string dir = fFolder.Path();
        const std::string command =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Sets the mode explicitly, because a key file that others may read is refused.
        chmod((dir + "/key.pem").c_str(), 0600);
        // From here the security manager looks for the certificate and key in this folder, so a
        // test that wants another folder must call InitSecurityPaths again afterwards.
        InitSecurityPaths(dir, false);
    }

    // Sets both ports to 0 before opening, so the kernel chooses free ones, and then asks for the
    // secure port it got. The result is 0 if that fails, which the caller has to check.
    uint16_t OpenSecureListener() {
        NetSetOption(1, FourChar("altp"), 0);
        NetSetOption(1, FourChar("sslp"), 0);
        SetWebSslEnabled(true);
        EXPECT_EQ(NetOpenWebListener(1), 0);
        int32_t port = 0;
        NetGetOption(1, FourChar("sslp"), &port);
        return uint16_t(port);
    }

    // Accepts secure streams and reads from them until the tool is done.
    void ServeUntilDone(const Tool& tool) {
        // All reads share this one buffer, since the test never looks at the data; the reads are
        // there to drive the handshake.
        std::vector<uint8_t> buffer(30000);
        const mac::PointerId bufferId = mac::RegisterPointer(buffer.data());
        // The component keeps working with a block after the call returns. Held by pointer, the
        // blocks stay at their address when the vector grows.
        std::vector<std::unique_ptr<NetworkCallBlock>> reads;
        DriveUntil(
            [&] {
                uint32_t raw = 0;
                NetAcceptRaw(&raw, 1, nullptr, nullptr);
                // Zero means that no connection was waiting in this round.
                if (raw != 0) {
                    auto b = std::make_unique<NetworkCallBlock>();
                    b->selector = 17;
                    b->link = raw;
                    b->buffer = bufferId;
                    b->length = -1;
                    CallNetworkComponent(b.get(), 1);
                    reads.push_back(std::move(b));
                }
                NetPollRaw(1);
                // A read of what arrived answers at once, also with nothing:
                // read again, which drives the handshake on.
                for (auto& read : reads) {
                    // Only a read that has finished well is issued again. A positive result is
                    // still pending and a negative one has failed; neither may be started anew.
                    if (read->result != 0) continue;
                    // Set back to -1 before each call, as for the first read.
                    read->length = -1;
                    CallNetworkComponent(read.get(), 1);
                }
                return tool.Done();
            },
            20000, 15000);
        mac::UnregisterPointer(bufferId);
    }

    TempFolder fFolder{"tls"};
};

TEST_F(SecureSocketTest, WithoutTheLibraryTheFourCommandsReportTheActionError) {
    // A value that no call would produce, so the check below shows that the failed commands left
    // the output alone.
    std::vector<uint8_t> out = {9};
    std::vector<uint8_t> a, b;
    EXPECT_EQ(EncryptBlob({1, 2, 3}, {1}, nullptr, &out), kSecurityActionError);
    EXPECT_EQ(DecryptBlob({1, 2, 0, 4}, {1}, nullptr, &out), kSecurityActionError);
    EXPECT_EQ(GenerateKeyPair(2048, &a, &b), kSecurityActionError);
    EXPECT_EQ(GenerateCertificateRequest({1}, {{6, "x"}}, &a), kSecurityActionError);
    EXPECT_EQ(out, std::vector<uint8_t>{9});
    // A library that lacks one of the thirteen entries is not taken.
    EXPECT_FALSE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_LACKING_FOLDER)));
    // The refused copy leaves nothing behind: the state still says not loaded and there is no
    // manager.
    EXPECT_FALSE(IsSslLibraryLoaded());
    EXPECT_EQ(GetSecurityManager(), nullptr);
}

TEST_F(SecureSocketTest, BlobsRoundTripWithTheirHeaderAndBadDataChangesNothing) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    EXPECT_FALSE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));  // once only
    std::vector<uint8_t> privateKey, publicKey;
    ASSERT_EQ(GenerateKeyPair(512, &privateKey, &publicKey), 0);  // made at 2,048 bits
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 3);
    std::vector<uint8_t> encrypted;
    // Blobs are made with the private key and opened with the matching public key.
    ASSERT_EQ(EncryptBlob(data, privateKey, nullptr, &encrypted), 0);
    // A header of three bytes and one RSA block of 2048 / 8 = 256 bytes, which has room for the
    // 100 bytes of data.
    ASSERT_EQ(encrypted.size(), 3u + 256u);
    EXPECT_EQ(std::vector<uint8_t>(encrypted.begin(), encrypted.begin() + 3), (std::vector<uint8_t>{1, 2, 0}));
    std::vector<uint8_t> plain;
    ASSERT_EQ(DecryptBlob(encrypted, publicKey, nullptr, &plain), 0);
    EXPECT_EQ(plain, data);

    // Two keys: the second pair's public key wraps the first output.
    std::vector<uint8_t> private2, public2;
    ASSERT_EQ(GenerateKeyPair(2048, &private2, &public2), 0);
    std::vector<uint8_t> twice;
    ASSERT_EQ(EncryptBlob(data, privateKey, &public2, &twice), 0);
    EXPECT_EQ(twice[0], 1);
    // The layers come off in reverse: the second pair's private key opens the outer one, the first
    // pair's public key the inner one.
    ASSERT_EQ(DecryptBlob(twice, publicKey, &private2, &plain), 0);
    EXPECT_EQ(plain, data);

    // Shorter than its header, badly padded, or with the wrong key: 113
    // and the output untouched.
    const std::vector<uint8_t> untouched = {7, 7};
    std::vector<uint8_t> corrupt = encrypted;
    // Byte 100 lies behind the header, inside the encrypted block. Length and header stay right,
    // so only the decryption itself can notice the damage.
    corrupt[100] ^= 0xFF;
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{1, 2, 0}, corrupt}) {
        std::vector<uint8_t> out = untouched;
        EXPECT_EQ(DecryptBlob(bad, publicKey, nullptr, &out), kSecurityActionError);
        EXPECT_EQ(out, untouched);
    }
    std::vector<uint8_t> out = untouched;
    // A well-formed key of the right size, but from the other pair: this too must fail without
    // touching the output.
    EXPECT_EQ(DecryptBlob(encrypted, public2, nullptr, &out), kSecurityActionError);
    EXPECT_EQ(out, untouched);

    std::vector<uint8_t> request;
    ASSERT_EQ(GenerateCertificateRequest(privateKey, {{6, "clinic.example"}, {4, "Clinic"}}, &request), 0);
    EXPECT_NE(std::string(request.begin(), request.end()).find("BEGIN CERTIFICATE REQUEST"), std::string::npos);
}

TEST_F(SecureSocketTest, ShortKeysStillDecryptWhatTheyStoredButEncryptNothingNew) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    const std::string dir = fFolder.Path();
    // A 1,024-bit key and a block signed with it by the openssl tool, as an
    // older database may hold them.
    const std::string make = "cd '" + dir +
                             "' && openssl genrsa -out old.pem 1024 >/dev/null 2>&1"
                             " && openssl rsa -in old.pem -outform DER -out old.der >/dev/null 2>&1"
                             " && openssl rsa -in old.pem -pubout -outform DER -out old.pub >/dev/null 2>&1"
                             " && printf 'stored text' > plain"
                             " && openssl pkeyutl -sign -inkey old.pem -pkeyopt rsa_padding_mode:pkcs1 -in plain"
                             " -out signed >/dev/null 2>&1";
    // The steps are chained with &&, so the first one that fails ends the command and the test
    // stops here.
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto bytes = [&](const char* name) { return ReadWholeBytes(dir + "/" + name); };
    // The three header bytes that EncryptBlob writes are put in front by hand, because openssl
    // gives just the bare block.
    std::vector<uint8_t> stored = {1, 2, 0};
    const std::vector<uint8_t> block = bytes("signed");
    // 1024 / 8 = 128 bytes, half the block of a 2,048-bit key, which the decryption has to accept.
    ASSERT_EQ(block.size(), 128u);
    stored.insert(stored.end(), block.begin(), block.end());
    std::vector<uint8_t> plain;
    ASSERT_EQ(DecryptBlob(stored, bytes("old.pub"), nullptr, &plain), 0);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "stored text");
    std::vector<uint8_t> out = {5};
    // The same key pair that just opened the old block is refused for a new one, and the output
    // keeps its 5.
    EXPECT_EQ(EncryptBlob({1, 2, 3}, bytes("old.der"), nullptr, &out), kSecurityActionError);
    EXPECT_EQ(out, std::vector<uint8_t>{5});
}

TEST_F(SecureSocketTest, AKeyFileOthersMayReadIsRefusedAndLoggedWithoutTheKey) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    MakeCertificate();
    const std::string key = fFolder.Path() + "/key.pem";
    // Gives group and others the right to read, which alone must be enough for a refusal.
    chmod(key.c_str(), 0644);
    SecurityManager* sm = GetSecurityManager();
    // A refused key file still yields a key object, never null here, so validity must be asked
    // through isValid, and the object must be deleted either way.
    SLRsaKey* k = sm->GetServerPrivateKeyFromFile();
    EXPECT_EQ(k->methods->isValid(k), 0);
    sm->DeleteRSAKey(k);
    EXPECT_NE(gLogged.find("others may read"), std::string::npos);
    // The message has to name the reason without quoting any of the key file.
    EXPECT_EQ(gLogged.find("PRIVATE KEY"), std::string::npos);
    chmod(key.c_str(), 0600);
    // The file is read again at this call: once its mode is right the key works, without loading
    // the library anew.
    k = sm->GetServerPrivateKeyFromFile();
    EXPECT_EQ(k->methods->isValid(k), 1);
    sm->DeleteRSAKey(k);
}

std::vector<uint8_t> gResourceCertificate;
std::vector<uint8_t> gResourceKey;

bool ReadTestResource(uint32_t type, int16_t id, std::vector<uint8_t>* data) {
    // Answers for one resource ID only. Of the two known types each fills data; for another type
    // data stays as it came, and an empty one means not found.
    if (id != kServerSecurityResourceId) return false;
    if (type == kCertificateResourceType) *data = gResourceCertificate;
    if (type == kPrivateKeyResourceType) *data = gResourceKey;
    return !data->empty();
}

TEST_F(SecureSocketTest, TheDatabasesOwnCertificateAndKeyComeFirst) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    MakeCertificate();
    gResourceCertificate = ReadWholeBytes(fFolder.Path() + "/cert.pem");
    gResourceKey = ReadWholeBytes(fFolder.Path() + "/key.pem");
    TempFolder empty("nokeys");
    // Must follow MakeCertificate, which had set the paths to the folder with the files. With an
    // empty folder, a valid certificate or key can only come from the resources.
    InitSecurityPaths(empty.Path(), false);
    SetSecurityResourceFunction(&ReadTestResource);
    SecurityManager* sm = GetSecurityManager();
    // This call looks at files alone and therefore finds nothing, while GetServerCertificate asks
    // the resource function first.
    SLCertificate* fromFile = sm->GetServerCertificateFromFile();
    SLCertificate* first = sm->GetServerCertificate();
    SLRsaKey* key = sm->GetServerPrivateKey();
    EXPECT_EQ(fromFile->methods->isValid(fromFile), 0);
    EXPECT_EQ(first->methods->isValid(first), 1);
    EXPECT_EQ(key->methods->isValid(key), 1);
    sm->DeleteCertificate(fromFile);
    sm->DeleteCertificate(first);
    sm->DeleteRSAKey(key);
    // The function is global, so it is taken out before another test asks for a certificate.
    SetSecurityResourceFunction(nullptr);
}

TEST_F(SecureSocketTest, TheSecureListenerTakesTls12AndRefusesTls11) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    MakeCertificate();
    const uint16_t port = OpenSecureListener();
    ASSERT_NE(port, 0);
    // With its input at the end, s_client leaves once the handshake is over, and -brief prints the
    // lines searched for below.
    const std::string target = " -connect 127.0.0.1:" + std::to_string(port) + " -brief </dev/null";
    {
        Tool tool("openssl s_client -tls1_2" + target);
        ServeUntilDone(tool);
        EXPECT_NE(tool.Output().find("Protocol version: TLSv1.2"), std::string::npos) << tool.Output();
    }
    {
        // Security level 0 keeps the client itself from ruling out TLS 1.1, so that the refusal
        // comes from the listener.
        Tool tool("openssl s_client -tls1_1 -cipher DEFAULT@SECLEVEL=0" + target);
        ServeUntilDone(tool);
        EXPECT_EQ(tool.Output().find("CONNECTION ESTABLISHED"), std::string::npos) << tool.Output();
    }
}

TEST_F(SecureSocketTest, OutgoingConnectionsVerifyTheChainAndTheHost) {
    ASSERT_TRUE(LoadSecurityLibraryFrom(test_support::InBuild(Q7_TEST_SLI_FOLDER)));
    MakeCertificate();
    // A port the kernel chose, freed for s_server.
    uint16_t port = 0;
    {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        // The port is left at 0, so the kernel picks one at bind, and getsockname then tells
        // which.
        a.sin_family = AF_INET;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t n = sizeof a;
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        close(probe);
    }
    const std::string dir = fFolder.Path();
    struct Case {
        const char* address;
        bool trusted;
        bool expectSent;
    } cases[] = {{"127.0.0.1", true, true}, {"127.0.0.1", false, false}, {"127.0.0.2", true, false}};
    for (const Case& c : cases) {
        // The certificate is self-signed, so the file itself serves as the trusted root in the
        // cases that have one.
        SetSecurityTrustFile(c.trusted ? dir + "/cert.pem" : "");
        // With -naccept 1 the server ends after one connection, so the Tool's destructor need not
        // wait for the timeout.
        Tool server("openssl s_server -quiet -naccept 1 -accept " + std::to_string(port) + " -cert '" + dir +
                    "/cert.pem' -key '" + dir + "/key.pem' </dev/null");
        uint32_t address = 0;
        // Give s_server its moment to listen; bounded.
        int32_t opened = -1;
        uint32_t raw = 0;
        // Up to 50 tries with 50 ms before each, about 2.5 seconds of waiting. Each try resolves
        // the address anew, because it is freed at the end of the round.
        for (int attempt = 0; attempt < 50 && opened != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(NetResolveAddress(std::string(c.address) + ":" + std::to_string(port), &address, 1), 0);
            NetworkCallBlock b{};
            // Selector 33 opens a connection, here with the security manager attached.
            b.selector = 33;
            b.address = address;
            b.security = mac::RegisterPointer(static_cast<Security*>(GetSecurityManager()));
            CallNetworkComponent(&b, 1);
            DriveUntil([&] {
                NetPollRaw(1);
                // A result of 1 or more means still under way; 0 is success and a negative value
                // an error. The block and the registered pointer must stay valid until then.
                return b.result < 1;
            });
            mac::UnregisterPointer(b.security);
            opened = b.result;
            raw = b.link;
            NetFreeAddress(address, 1);
        }
        // Opening succeeds in all three cases, even where verification must fail: the failure
        // shows only at the first send.
        ASSERT_EQ(opened, 0) << c.address;
        std::vector<uint8_t> line = {'h', 'i', '\r', '\n'};
        NetworkCallBlock send{};
        send.selector = 18;
        send.link = raw;
        // The line must outlive the send, so its pointer is unregistered only after the result is
        // in.
        send.buffer = mac::RegisterPointer(line.data());
        send.length = 4;
        CallNetworkComponent(&send, 1);
        DriveUntil([&] {
            NetPollRaw(1);
            return send.result < 1;
        });
        mac::UnregisterPointer(send.buffer);
        // Only the success of the send is compared, not a particular error number.
        EXPECT_EQ(send.result == 0, c.expectSent) << c.address << " trusted " << c.trusted << " " << send.result;
        // Closes the link also after a failed send. This has to happen before the end of the
        // round, where the Tool waits for s_server to leave.
        NetworkCallBlock close{};
        close.selector = 16;
        close.link = raw;
        CallNetworkComponent(&close, 1);
    }
}

}  // namespace
