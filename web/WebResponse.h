// Answers: the response buffer sent in the web character set, the error
// pages by number (each replaceable by an 'Html' resource of its id), a
// page text, and the web text encoder of HTML and URL text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "web/WebProcess.h"

namespace web {

// Error pages.
inline constexpr int16_t kPageNotFound = 45;
inline constexpr int16_t kPageNoMemory = 46;
inline constexpr int16_t kPageMinusThree = 48;
inline constexpr int16_t kPageAborted = 50;
inline constexpr int16_t kPageFailure = 51;
inline constexpr int16_t kPageGatewayTimeout = 53;
inline constexpr int16_t kPageForbidden = 54;
inline constexpr int16_t kPageBadGateway = 55;
inline constexpr int16_t kPageNoContext = 56;
inline constexpr int16_t kPageMinusTen = 57;
inline constexpr uint32_t kHtmlResourceType = 0x48746D6C;  // 'Html'

// Handler results.
inline constexpr int16_t kResultNotFound = -43;
inline constexpr int16_t kResultNoFolder = -35;
inline constexpr int16_t kResultNoVolume = -120;
inline constexpr int16_t kResultNoMemory = -108;

int32_t ErrorPageStatus(int16_t page);
// The 'Html' resource of that id; false without one.
bool HtmlResource(int16_t id, std::string* bytes);

// The header is written by the caller into p.response.
int16_t SendResponseBuffer(WebProcessState& p);
// The header in p.response, then body as it stands (SendDataInBlocks), or
// converted to the web character set when convertBody; in one send when
// both fit one block.
int16_t SendResponseWith(WebProcessState& p, std::string_view body, bool convertBody = false);
int16_t SendErrorPage(WebProcessState& p, int16_t page);
int16_t SendPageText(WebProcessState& p, std::string_view page, std::string_view contentType);
// The page writer of sessions, least form: the page file's text as it
// stands (its tags are not expanded yet). 0, or -43 when there is none.
int16_t WriteSessionPage(WebProcessState& p, std::string_view name, std::string* out);
// A page of the web folder: a page type through the page writer, sent
// with a fresh date and tomorrow's expiry; any other as a static file.
int16_t SendPageFile(WebProcessState& p, std::string_view name);
// Pictures by the type their bytes are kept as.
inline constexpr uint32_t kPictureGif = 0x47494620;   // 'GIF '
inline constexpr uint32_t kPictureJpeg = 0x4A504547;  // 'JPEG'
inline constexpr uint32_t kPicturePict = 0x50494354;  // 'PICT'
// The engine's picture form ends with a record of this many bytes.
inline constexpr size_t kPictureInformationSize = 6;
// A picture's bytes with their Content-Type, a fresh Last-Modified and,
// when expires, tomorrow's expiry. A 'PICT' picture is sent as the web
// image it holds (JPEG or GIF bytes kept in the engine's form), else drawn
// and sent as JPEG, or as GIF when no JPEG can be made; one that cannot be
// drawn answers kCannotConvert with nothing sent.
inline constexpr int16_t kCannotConvert = -1;
int16_t SendPicture(WebProcessState& p, std::string_view picture, bool expires, uint32_t type);
// "/Q7ImgField/table.field.record-...": the picture of that field of that
// record, only for a user of the table's load group; 0 with nothing sent
// for any other URL (the web process then answers 45).
int16_t SendPictureField(WebProcessState& p, std::string_view url);

// The page a handler result calls for (0: none).
int16_t ErrorPageForResult(int16_t result, bool anythingSent);

inline constexpr int16_t kEncodeHtml = 1;
inline constexpr int16_t kEncodeUrl = 2;
inline constexpr int16_t kEncodePlain = 5;
std::string EncodeWebText(std::string_view text, int16_t mode, bool encodeColon);
std::string ConvertToWebCharset(std::string_view text);
// EncodeWebText(text, kEncodeHtml, false) and ConvertToWebCharset(text)
// appended to out; with guardBrackets "[" and "]" of the result are
// written "&#91;" and "&#93;" too.
void AppendWebHtml(std::string& out, std::string_view text, bool guardBrackets);
void AppendInWebCharset(std::string& out, std::string_view text, bool guardBrackets);
// The settings those two read, read once for texts written where no code
// runs between them (and so no setting changes).
struct WebTextForm {
    const std::array<uint8_t, 256>* outgoing = nullptr;  // none: bytes pass unchanged
    bool extended = false;                                // bytes above 126 go as they are
    bool guardBrackets = false;
};
WebTextForm CurrentWebTextForm(bool guardBrackets);
// A number's digits and minus sign come out of both writers below as they
// stand under the form (no entity is ever needed for them: only the
// character set could change them).
bool NumberTextUnchanged(const WebTextForm& form);
void AppendWebHtml(std::string& out, std::string_view text, const WebTextForm& form);
void AppendInWebCharset(std::string& out, std::string_view text, const WebTextForm& form);

// The writers through which a value reaches a page, appended to out.
// WriteWebText: mode 0 the bytes as they are; a text whose first byte is
// 1 is HTML (that byte dropped, a CR added unless it ends a line, only
// the character set converted, and never read for tags again); any other
// text line by line at CR (an LF after it skipped), each line HTML-escaped
// in modes 1 and 4, and lines joined by CR LF in mode 4, by "<BR>" CR LF
// in the others. WriteWebPString: 0 as they are, 1 and 3 HTML-escaped, 2
// URL-encoded with the colon, 5 the character set only, others nothing.
void WriteWebText(std::string& out, std::string_view text, int16_t mode);
void WriteWebPString(std::string& out, std::string_view text, int16_t mode);

// The name of the open database (the realm of a 401).
std::string DatabaseName();

}  // namespace web
