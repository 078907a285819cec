// ToAscii over xkbcommon (see KeyboardLayout.h). PC scan codes are the
// evdev key codes, and X key codes are those plus 8.
#include "platform/display/KeyboardLayout.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/toolbox/KeyTranslation.h"

namespace display {

namespace {

// Turns key presses into Windows-1252 characters through one process-wide xkbcommon keymap.
// UseKeymap builds that keymap and registers TranslateKey as the layer's key translator;
// StopKeymap undoes both. TranslateKey sets the modifiers afresh from the caller's key state on
// each call, so only an unfinished compose sequence carries over from one key to the next.
constexpr uint32_t kEvdevToXkbOffset = 8;
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

struct Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;
    xkb_mod_index_t shift = XKB_MOD_INVALID;
    xkb_mod_index_t caps = XKB_MOD_INVALID;
    xkb_mod_index_t control = XKB_MOD_INVALID;
    xkb_mod_index_t alt = XKB_MOD_INVALID;
    xkb_mod_index_t num = XKB_MOD_INVALID;
    xkb_mod_index_t level3 = XKB_MOD_INVALID;

    // The null checks let this run on a keymap that was only partly built. The reset to defaults
    // makes a second call harmless and leaves state null, which TranslateKey tests first.
    void Free() {
        if (compose) xkb_compose_state_unref(compose);
        if (composeTable) xkb_compose_table_unref(composeTable);
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
        *this = Keymap{};
    }
};

Keymap& TheKeymap() {
    static Keymap keymap;
    return keymap;
}

// A modifier the keymap lacks adds no bit, where shifting by the invalid index would be undefined.
// Index 2 gives mask 4.
xkb_mod_mask_t Bit(xkb_mod_index_t index) { return index == XKB_MOD_INVALID ? 0 : (xkb_mod_mask_t(1) << index); }

// A character with no Windows-1252 byte writes nothing and returns at unchanged, so a caller
// passing 0 reports no character.
int32_t Emit(char32_t c, uint16_t out[2], int32_t at) {
    const int32_t byte = mac::Windows1252Of(c);
    if (byte < 0) return at;
    out[at] = uint16_t(byte);
    return at + 1;
}

// Returns 1 with the character in out[0], 0 for no character, or -1 while a dead key or compose
// sequence waits for its next key.
int32_t TranslateKey(uint32_t, uint32_t scanCode, const uint8_t keyState[256], uint16_t out[2], uint32_t) {
    Keymap& k = TheKeymap();
    if (!k.state) return 0;
    const bool control = keyState[0x11] & kDown;
    const bool alt = keyState[0x12] & kDown;
    // Control with Alt is AltGr, as Windows has it.
    const bool altGr = control && alt;
    xkb_mod_mask_t depressed = 0;
    if (keyState[0x10] & kDown) depressed |= Bit(k.shift);
    // The control and alt bits stay out here, since an active Control can make xkbcommon turn the
    // character into a control code.
    if (altGr) {
        depressed |= Bit(k.level3);
    } else {
        if (control) depressed |= Bit(k.control);
        if (alt) depressed |= Bit(k.alt);
    }
    xkb_mod_mask_t locked = 0;
    if (keyState[0x14] & kToggled) locked |= Bit(k.caps);
    if (keyState[0x90] & kToggled) locked |= Bit(k.num);
    xkb_state_update_mask(k.state, depressed, 0, locked, 0, 0, 0);
    // Scan code 0x1E (30, the A key) becomes keycode 38.
    const xkb_keycode_t code = (scanCode & 0xFF) + kEvdevToXkbOffset;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(k.state, code);
    if (sym == XKB_KEY_NoSymbol) return 0;
    // Modifier keysyms are ignored by the feed, so pressing Shift doesn't break a sequence. A dead
    // acute returns -1; a following e composes to é, byte 0xE9.
    if (k.compose && xkb_compose_state_feed(k.compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(k.compose)) {
            case XKB_COMPOSE_COMPOSING:
                return -1;
            case XKB_COMPOSE_COMPOSED: {
                const xkb_keysym_t composed = xkb_compose_state_get_one_sym(k.compose);
                xkb_compose_state_reset(k.compose);
                return Emit(xkb_keysym_to_utf32(composed), out, 0);
            }
            // The key that broke the sequence still goes on to give its own plain character below.
            case XKB_COMPOSE_CANCELLED:
                xkb_compose_state_reset(k.compose);
                break;
            case XKB_COMPOSE_NOTHING:
                break;
        }
    }
    // Asking the state, not the keysym, applies Control: Control with C gives 0x03.
    const char32_t c = xkb_state_key_get_utf32(k.state, code);
    if (c == 0) return 0;
    return Emit(c, out, 0);
}

}  // namespace

bool UseKeymap(const KeymapNames& names) {
    StopKeymap();
    Keymap& k = TheKeymap();
    k.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!k.context) return false;
    // A keymap that cannot be compiled is answered by false, not printed.
    xkb_context_set_log_level(k.context, XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names rmlvo{names.rules.c_str(), names.model.c_str(), names.layout.c_str(), names.variant.c_str(),
                               names.options.c_str()};
    k.keymap = xkb_keymap_new_from_names(k.context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!k.keymap) {
        k.Free();
        return false;
    }
    k.state = xkb_state_new(k.keymap);
    k.shift = xkb_keymap_mod_get_index(k.keymap, XKB_MOD_NAME_SHIFT);
    k.caps = xkb_keymap_mod_get_index(k.keymap, XKB_MOD_NAME_CAPS);
    k.control = xkb_keymap_mod_get_index(k.keymap, XKB_MOD_NAME_CTRL);
    k.alt = xkb_keymap_mod_get_index(k.keymap, XKB_MOD_NAME_ALT);
    k.num = xkb_keymap_mod_get_index(k.keymap, XKB_MOD_NAME_NUM);
    k.level3 = xkb_keymap_mod_get_index(k.keymap, "Mod5");
    // Dead keys combine by the compose table of a UTF-8 locale.
    k.composeTable = xkb_compose_table_new_from_locale(k.context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    // Without a compose table the keymap still loads, and TranslateKey skips composing.
    if (k.composeTable) k.compose = xkb_compose_state_new(k.composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    // Installed last, so a failed load leaves no translator behind.
    mac::SetKeyTranslator(&TranslateKey);
    return true;
}

void StopKeymap() {
    // The translator goes first, before the keymap it reads is freed.
    mac::SetKeyTranslator(nullptr);
    TheKeymap().Free();
}

}  // namespace display
