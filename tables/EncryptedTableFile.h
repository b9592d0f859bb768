// AES-128 enciphered "#1" table files: signature "AES\0", then 16-byte blocks
// each enciphered on its own.
#pragma once

#include <cstdint>
#include <cstdio>

// The eleven round keys of the inverse cipher (176 bytes).
struct TableCipherKey {
    uint8_t roundKeys[176];
};

// Environment variable that holds the deployment's key as 32 hexadecimal digits.
inline constexpr const char* TableKeyVariable = "GEARBOXPLANT_TABLE_KEY";

void Aes128ExpandKey(const uint8_t key[16], TableCipherKey* expanded);
void Aes128EncryptBlock(const uint8_t in[16], const TableCipherKey* key, uint8_t out[16]);
void Aes128DecryptBlock(const uint8_t in[16], const TableCipherKey* key, uint8_t out[16]);

// Steps of the inverse cipher on the 16-byte state in column order.
void AesInvMixColumn(uint8_t* column);
void AesInvMixColumns(uint8_t* state);
void AesInvShiftRows(uint8_t* state);
void AesInvSubBytes(uint8_t* buffer, int length);
void AesXorBuffer(uint8_t* target, const uint8_t* source, int length);
void AesAddRoundKey(uint8_t* state, const TableCipherKey* key, int round);

// Reads the key setting. Returns 0 and fills `key`, -1 when the variable is
// not set, -2 when it does not hold 32 hexadecimal digits.
int LoadTableCipherKey(TableCipherKey* key);
// Overwrites a key so that it does not linger in memory.
void ClearTableCipherKey(TableCipherKey* key);

// Line reader for enciphered files (file positioned after the signature).
// Returns 0 with a line in the buffer, -1 at the end of the file.
int ReadEncryptedLine(char** buffer, int32_t* size, FILE* file, uint64_t* offset, const TableCipherKey* key);
// The same without raising: failure codes of LineReaderStatus, the buffer and
// the file stay with the caller.
int ReadEncryptedLineStatus(char** buffer, int32_t* size, FILE* file, uint64_t* offset, const TableCipherKey* key);
