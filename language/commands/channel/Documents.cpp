// The table of open documents (see Documents.h). An entry keeps the
// descriptor its reference had when it was opened: a reference the layer
// handed out again for another file is never taken for the document.
#include "language/commands/channel/Documents.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/toolbox/FileManager.h"

namespace lang {
namespace {

// Keeps the list of documents opened by commands and answers which references belong to it.
// OpenDocumentFile opens a file and hands it to AdoptDocument, which records the reference, its
// descriptor and a fresh opening number; lookups go through Find, which compares the descriptor as
// well. Closing works only on references found this way.
struct OpenDocument {
    int16_t reference;
    int32_t descriptor;
    uint32_t opening;
};

struct DocumentTable {
    std::vector<OpenDocument> open;
    uint32_t lastOpening = 0;
};

DocumentTable& Documents() {
    static DocumentTable table;
    return table;
}

std::vector<OpenDocument>& Table() { return Documents().open; }

// If reference 5 was recorded with descriptor 12 and now stands for descriptor 14, the entry no
// longer matches and 5 counts as unknown.
std::vector<OpenDocument>::iterator Find(int16_t reference) {
    std::vector<OpenDocument>& t = Table();
    return std::find_if(t.begin(), t.end(), [&](const OpenDocument& d) {
        return d.reference == reference && d.descriptor == mac::GetRefNumHandle(reference);
    });
}

}  // namespace

// A reference travels as a value of the time kind, its number sign-extended into the 32-bit
// payload.
void SetDocumentReferenceValue(LangValue& value, int16_t reference) {
    value.MakeUndefined();
    value.SetKind(kKindTime);
    value.SetI32(kOffPayload, int32_t(reference));
}

int16_t DocumentReferenceOfValue(const LangValue& value) {
    switch (value.Kind()) {
        case kKindTime:
        case kKindLongint: return int16_t(value.I32(kOffPayload));
        case kKindInteger: return value.I16(kOffPayload);
        case kKindReal: {
            const double d = value.Real(kOffPayload);
            // Reals are rounded, since number literals are reals: 5.0 gives 5. NaN, infinities and
            // 40000.0 give 0, which is never an open document.
            return std::isfinite(d) && std::fabs(d) < 32768.0 ? int16_t(std::lround(d)) : int16_t(0);
        }
        default: return 0;
    }
}

int16_t OpenDocumentFile(const std::string& path, int8_t permission, int16_t* reference) {
    *reference = 0;
    int16_t ref = 0;
    if (const OSErr e = mac::OpenFileByPath(path.c_str(), permission, &ref); e != mac::noErr) return e;
    if (!AdoptDocument(ref)) {
        // A file the table could not take is closed again, so the caller never holds a reference
        // that CloseDocument would refuse.
        mac::FSClose(ref);
        return mac::memFullErr;
    }
    *reference = ref;
    return mac::noErr;
}

bool AdoptDocument(int16_t reference) {
    const int32_t descriptor = mac::GetRefNumHandle(reference);
    if (descriptor < 0) return false;
    std::vector<OpenDocument>& t = Table();
    // An entry of a reference closed behind the table's back goes.
    std::erase_if(t, [&](const OpenDocument& d) { return d.reference == reference; });
    try {
        uint32_t& last = Documents().lastOpening;
        // Zero is skipped when the counter wraps, because DocumentOpening returns 0 for a
        // reference that is not open.
        if (++last == 0) ++last;
        t.push_back({reference, descriptor, last});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool IsOpenDocument(int16_t reference) { return reference != 0 && Find(reference) != Table().end(); }

// The number tells two openings apart even when the reference, and the descriptor too, are the
// same again.
uint32_t DocumentOpening(int16_t reference) {
    if (reference == 0) return 0;
    const auto it = Find(reference);
    return it == Table().end() ? 0 : it->opening;
}

int16_t CloseDocument(int16_t reference) {
    const auto it = Find(reference);
    if (reference == 0 || it == Table().end()) return mac::rfNumErr;
    // The entry goes before the file is closed, so it is gone even when FSClose returns an error.
    Table().erase(it);
    return mac::FSClose(reference);
}

void CloseAllDocuments() {
    std::vector<OpenDocument> open;
    // The table is emptied first; then only files whose descriptor still matches are closed,
    // sparing a reference now used for something else.
    open.swap(Table());
    for (const OpenDocument& d : open)
        if (mac::GetRefNumHandle(d.reference) == d.descriptor) mac::FSClose(d.reference);
}

// Entries are counted without checking descriptors, so one whose file was closed elsewhere still
// counts.
int32_t OpenDocumentCount() { return int32_t(Table().size()); }

}  // namespace lang
