/* A plug-in that drives serial ports through the functions the program
   exports, bound by name with normal (not weak) references: it loads only
   into a program that exports them. Its commands open key 7 on port 1 at
   9600 baud 8N1 and say so on the line (1), tell the bytes waiting (2),
   answer what came with "got:" before it (3), and make the checks of the
   functions' edge cases, one bit each (4), leaving ports 5 and 12 open for
   the test to read their settings. */
#include <stdint.h>
#include <string.h>

extern void SerOpenN(short key, int channel, int configuration);
extern void SerCloseN(short key);
extern void SerReadN(short key, unsigned long* count, char* buffer);
extern long SerWriteN(short key, unsigned long* count, char* buffer);
extern void SerGetBufN(short key, unsigned long* count);
extern void SerSetBrkN(short key);
extern void SerClrBrkN(short key);
extern void SerResetN(short key);
extern unsigned long SerErrorN(short key, unsigned long mask);
extern int SerEstEnvoiN(short key);
extern int GetErreurPortSerieN(int* operation, int* error, char** name);
extern void AfficheConfigN(short key);

enum { kInit = -1, kInitAgain = -200, kOpen = 1, kWaiting = 2, kEcho = 3, kChecks = 4 };
enum { kKey = 7, kNineSixtyEightNOne = 10 + 0xC00 + 0x4000 };

static int Failed(void) { return GetErreurPortSerieN(0, 0, 0); }

static int NameIs(const char* expected) {
    char* name = 0;
    GetErreurPortSerieN(0, 0, &name);
    return name != 0 && strcmp(name, expected) == 0;
}

static int ErrorIs(int operation, int error) {
    int op = -1, code = -1;
    GetErreurPortSerieN(&op, &code, 0);
    return op == operation && code == error;
}

static long Write(short key, const char* text) {
    unsigned long count = (unsigned long)strlen(text);
    return SerWriteN(key, &count, (char*)text);
}

static int32_t Checks(void) {
    int32_t bits = 0;
    char buffer[16];
    unsigned long count = 5;
    /* A key never opened: -1, nothing read, the error state left alone. */
    SerSetBrkN(kKey);
    SerClrBrkN(kKey);
    if (!Failed() && Write(99, "x") == -1 && !Failed()) bits |= 1 << 0;
    SerReadN(99, &count, buffer);
    if (count == 5 && SerErrorN(99, 0) == 0) bits |= 1 << 1;
    /* A mask of 0 asks for the overrun, parity, break and I/O errors. */
    if (SerErrorN(kKey, 0) == SerErrorN(kKey, 1046) && !Failed() && NameIs("")) bits |= 1 << 2;
    if (SerEstEnvoiN(kKey) == 1 && NameIs("")) bits |= 1 << 3;
    /* Closing twice: the second close fails. */
    SerCloseN(kKey);
    if (!Failed()) bits |= 1 << 5;
    SerCloseN(kKey);
    if (ErrorIs(0, -21) && NameIs(" FermePortSerie")) bits |= 1 << 6;
    /* A device that is not there, and its close that changes nothing. */
    SerOpenN(8, 103, kNineSixtyEightNOne);
    if (ErrorIs(0, 2) && NameIs("Ouverture du port")) bits |= 1 << 7;
    SerCloseN(8);
    if (ErrorIs(0, 2) && NameIs("Ouverture du port")) bits |= 1 << 8;
    /* COM5 with XON/XOFF, port 12 with hardware flow control, left open. */
    SerOpenN(9, 205, kNineSixtyEightNOne);
    if (!Failed()) bits |= 1 << 9;
    /* A reset drops what waits on the line (nothing the test still reads). */
    SerResetN(9);
    if (!Failed()) bits |= 1 << 4;
    SerOpenN(10, 312, kNineSixtyEightNOne);
    if (!Failed()) bits |= 1 << 10;
    /* Opened again, the key's record is used again. */
    SerOpenN(kKey, 1, kNineSixtyEightNOne);
    if (!Failed() && Write(kKey, "again\r") == 6) bits |= 1 << 11;
    AfficheConfigN(kKey);
    return bits;
}

__attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data, int32_t* answer) {
    (void)data;
    if (selector == kInit || selector == kInitAgain) {
        const uint32_t version = 0x660;
        memcpy((uint8_t*)params + 16, &version, 4);
        *answer = 0;
        return;
    }
    if (selector == kOpen) {
        SerOpenN(kKey, 1, kNineSixtyEightNOne);
        *answer = Failed() ? -1 : (int32_t)Write(kKey, "ready\r");
    } else if (selector == kWaiting) {
        unsigned long count = 0;
        SerGetBufN(kKey, &count);
        *answer = (int32_t)count;
    } else if (selector == kEcho) {
        char in[64], out[80] = "got:";
        unsigned long count = sizeof in - 1;
        SerReadN(kKey, &count, in);
        in[count] = 0;
        strcat(out, in);
        *answer = (int32_t)Write(kKey, out);
    } else if (selector == kChecks) {
        *answer = Checks();
    }
}
