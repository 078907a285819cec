// The small plug-in-side layer of drawing and text measure that the
// utilities use, under the toolbox's names and with no engine state:
// pictures recorded as version-2 PICT data in engine handles, and the
// fonts' metrics and a text-edit record's line starts, by this layer's own
// rule (a character half the font size wide, bold one pixel wider; the
// ascent three quarters of the size, the descent a quarter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"

namespace ptoolbox {

inline constexpr int16_t kDefaultFont = 3;
inline constexpr int16_t kBold = 1;

// ---- pictures -------------------------------------------------------------

// The clip rectangle pictures are drawn under (the plug-in sets it at its
// initialisation); empty means none.
void SetStandardClipRect(const PA_Rect& rect);
PA_Rect StandardClipRect();

// Pictures are held as the engine holds them: version-2 PICT data whose
// size word and frame are in host order. Recording: OpenPicture begins a
// picture of the frame, DrawPicture puts a
// picture's drawing into it mapped from that picture's frame onto the
// rectangle (moved and scaled), ClosePicture ends it and answers the new
// picture's handle (0 when none was open or no memory). DrawPicture maps
// the drawing this layer records (lines, pens, colours, clips, text and
// comments); at any other opcode it stops and answers false, what came
// before it drawn.
bool OpenPicture(const PA_Rect& frame);
bool DrawPicture(PA_Handle picture, const PA_Rect& destination);
PA_Handle ClosePicture();
// The frame a PICT handle records; false when it is no picture.
bool PictureFrame(PA_Handle picture, PA_Rect* frame);

// The pen and the colour of the port, and lines drawn with them. With no
// picture open nothing is drawn (there is no screen port here); while one
// is open the lines go into it, each with the pen and colour it was drawn
// with. Colours are the classic constants (33 black, 205 red, 409 blue,
// ...); one the layer does not know draws black.
inline constexpr int32_t kBlackColor = 33, kWhiteColor = 30, kRedColor = 205, kGreenColor = 341, kBlueColor = 409,
                         kCyanColor = 273, kMagentaColor = 137, kYellowColor = 69;
void PenSize(int16_t width, int16_t height);
void ForeColor(int32_t colour);
void MoveTo(int16_t h, int16_t v);
void LineTo(int16_t h, int16_t v);

// ---- resources ------------------------------------------------------------

// The plug-in's own resource file (its library's name with ".rsr" in place
// of ".q7x"), read as the classic resource-fork format; another file when
// a path is set. A resource comes back as a new engine handle of its data,
// which the caller disposes (0 when it is missing or the file is damaged).
void UseResourceFile(const std::string& path);
std::string CurrentResourceFile();
PA_Handle GetResource(uint32_t type, int16_t id);
PA_Handle GetNamedResource(uint32_t type, const std::string& name);
// A 'PICT' resource as a picture is held: its size word and frame in host
// order (the engine's pictures are held so), the rest as the file has it.
PA_Handle GetPicture(int16_t id);
// The resources of a type in the file's index order, from 1: how many
// there are, and the n-th one's data (0 when there is none) and name.
int32_t CountResources(uint32_t type);
PA_Handle GetIndexedResource(uint32_t type, int32_t index, std::string* name);

// ---- menus ----------------------------------------------------------------

// The menu bar the plug-in's menus go into: menus as their 'MENU' resource
// bytes hold them (the menu's id in the first word, the enable flags at
// byte 10, bit n for item n), each in the bar or hierarchical. A menu is
// in the bar once; one deleted leaves it. Headless, nothing is drawn: the
// bar counts its redraws, and a choice is picked by an item's text as a
// user would pick it.
struct BarMenu {
    int16_t id;
    PA_Handle menu;
    bool hierarchical;
};
void InsertMenu(PA_Handle menu, bool hierarchical);
void DeleteMenu(int16_t id);
void DrawMenuBar();
const std::vector<BarMenu>& MenuBarMenus();
int32_t MenuBarRedraws();
int16_t MenuIdOf(PA_Handle menu);
void DisableMenuItem(PA_Handle menu, int16_t item);
bool MenuItemEnabled(PA_Handle menu, int16_t item);
// The choice of the first enabled item of that text in a menu of the bar:
// its menu's id x 65536 + the item; 0 for none.
int32_t MenuChoiceOfItem(const std::string& text);

// ---- text -----------------------------------------------------------------

struct FontInfo {
    int16_t ascent, descent, widMax, leading;
};

// The font number of a name; kDefaultFont for a name the layer does not know.
int16_t FontNumber(const std::string& name);
FontInfo GetFontInfo(int16_t font, int16_t size, int16_t style);
int32_t CharWidth(char c, int16_t font, int16_t size, int16_t style);

// A text-edit record's line starts for the text wrapped at width: line 0
// starts at 0; a line breaks after its last space that fits, within a word
// longer than the width, and after a carriage return.
std::vector<int32_t> LineStarts(const std::string& text, int32_t width, int16_t font, int16_t size, int16_t style);

}  // namespace ptoolbox
