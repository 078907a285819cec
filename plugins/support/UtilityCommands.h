// The utility commands both plug-ins expose and the routines beside them:
// TEA enciphering (obfuscation as the stored format has it, never the
// protection of a secret), Base64, the break of a text in a text area, init
// values read from texts, the alert as tokens, a string from a blob
// parameter. Buffers are on the C heap (malloc, realloc, free).
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

void TEA_encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);
void TEA_decipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]);
// blocks > 0 enciphers, < 0 deciphers -blocks blocks in place; 0 answers 0.
int32_t TEA_BlockEncipherDecipher(uint32_t* words, int32_t blocks, const uint32_t key[4]);
// The 16 key bytes of a key text.
void TEA_KeyBytes(const char* keyText, int32_t keyLength, uint8_t key[16]);
void TEA_EncodeDecode(char** buffer, int32_t* length, const char* keyText, int32_t keyLength, bool encipher,
                      bool base64);

int32_t encodeBase64Text(char** buffer, int32_t* length);
int32_t decodeBase64Text(char** buffer, int32_t* length);

void Entry_TEA_EncodeDecode(PA_PluginParameters params);
void Entry_EncodeBase64(PA_PluginParameters params);
void Entry_DecodeBase64(PA_PluginParameters params);
void Entry_CalculateTextAreaBreak(PA_PluginParameters params);

// count values of an init-value text into values (size bytes): 1 when all
// were read, else 0 with count the number read.
int32_t GetInitValues_1(PA_Handle text, int32_t* count, int16_t* values, int32_t size);
int32_t GetInitValues_2(PA_Handle text, int32_t* count, int32_t* values, int32_t size);

// The same on the 'TEXT' resource of that id or name in the plug-in's
// resource file.
int32_t GetInitValues_WithTextResID_1(int16_t id, int32_t* count, int16_t* values, int32_t size);
int32_t GetInitValues_WithTextResID_2(int16_t id, int32_t* count, int32_t* values, int32_t size);
int32_t GetInitValues_WithTextResName_1(const char* name, int32_t* count, int16_t* values, int32_t size);
int32_t GetInitValues_WithTextResName_2(const char* name, int32_t* count, int32_t* values, int32_t size);

// The tokens of ALERT("message") in *tokens (the previous buffer freed);
// their length. A message holding a double quote makes none: 0.
int32_t Tokenize_Alert(const char* message, char** tokens);
void ExecuteToken(const char* tokens, int32_t length);
// Blob parameter n as a length-prefixed string of at most maximum (255).
int32_t Load_PStringFromBlobParam(PA_PluginParameters params, int16_t index, unsigned char* destination,
                                  int32_t maximum);
void Tonemap_Yield();
