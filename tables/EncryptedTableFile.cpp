/*
 * Reads text lines from a file of 16-byte AES-128 blocks, each decrypted on its own. The key comes
 * as hex text from an environment variable and is expanded once into round keys, which the block
 * functions then share. The line reader appends decrypted blocks to a growing buffer until a line
 * feed turns up, and keeps the text behind it for the next call, so buffer, size and offset must
 * be passed on unchanged between calls. Key bytes and working blocks are wiped after use.
 */
#include "tables/EncryptedTableFile.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "tables/TextTableFile.h"

namespace {

// Multiplies by 2 in GF(2^8): a bit shifted out at the top is folded back with 0x1B, so 0x80 gives
// 0x1B.
constexpr uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00)); }

constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        // Adds up the doublings of a that the bits of b select: 2 times 9 is 0x02 ^ 0x10 = 0x12.
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

struct SBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

// The FIPS-197 S-box: multiplicative inverse in GF(2^8) (through powers of
// the generator 3) followed by the affine map.
constexpr SBoxes MakeSBoxes()
{
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ XTime(x));
    }
    SBoxes s;
    for (int v = 0; v < 256; ++v) {
        // Zero has no inverse and maps to 0. The modulo matters for v = 1, whose log is 0: index
        // 255 was not filled above, while index 0 holds the right inverse, 1.
        const uint8_t inv = v == 0 ? 0 : exp[(255 - log[v]) % 255];
        uint8_t b = inv;
        uint8_t r = 0x63;
        // XORs the inverse and its rotations by 1 to 4 bits onto 0x63. For v = 1 that is 0x1F ^
        // 0x63 = 0x7C.
        for (int k = 0; k < 5; ++k) {
            r ^= b;
            b = static_cast<uint8_t>((b << 1) | (b >> 7));
        }
        s.forward[v] = r;
        s.inverse[r] = static_cast<uint8_t>(v);
    }
    return s;
}

constexpr SBoxes kSBoxes = MakeSBoxes();

// Products with the four coefficients of the inverse column mix. The forward mix needs only
// factors 2 and 3, which XTime gives directly.
struct MulTables {
    std::array<uint8_t, 256> m9{}, m11{}, m13{}, m14{};
};

constexpr MulTables MakeMulTables()
{
    MulTables t;
    for (int x = 0; x < 256; ++x) {
        const auto v = static_cast<uint8_t>(x);
        t.m9[x] = GfMul(v, 9);
        t.m11[x] = GfMul(v, 11);
        t.m13[x] = GfMul(v, 13);
        t.m14[x] = GfMul(v, 14);
    }
    return t;
}

constexpr MulTables kMul = MakeMulTables();

void SubBytes(uint8_t* state)
{
    for (int i = 0; i < 16; ++i) {
        state[i] = kSBoxes.forward[state[i]];
    }
}

void ShiftRows(uint8_t* state)
{
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // The state is stored column by column, so row r of column c is byte 4 * c + r. Row r
            // moves left by r columns: byte 13 takes byte 1.
            t[4 * c + r] = state[4 * ((c + r) % 4) + r];
        }
    }
    std::memcpy(state, t, 16);
}

void MixColumns(uint8_t* state)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = state + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = static_cast<uint8_t>(XTime(a0) ^ (XTime(a1) ^ a1) ^ a2 ^ a3);
        col[1] = static_cast<uint8_t>(a0 ^ XTime(a1) ^ (XTime(a2) ^ a2) ^ a3);
        col[2] = static_cast<uint8_t>(a0 ^ a1 ^ XTime(a2) ^ (XTime(a3) ^ a3));
        col[3] = static_cast<uint8_t>((XTime(a0) ^ a0) ^ a1 ^ a2 ^ XTime(a3));
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void SecureZero(void* p, size_t n)
{
    // Writes through a volatile pointer must be kept by the compiler, even when the memory is not
    // read again.
    volatile auto* v = static_cast<volatile uint8_t*>(p);
    while (n-- > 0) {
        *v++ = 0;
    }
}

} // namespace

void Aes128ExpandKey(const uint8_t key[16], TableCipherKey* expanded)
{
    uint8_t* w = expanded->roundKeys;
    // The key itself is round key 0; the loop derives 40 more four-byte words, filling 176 bytes
    // in all.
    std::memcpy(w, key, 16);
    uint8_t rcon = 0x01;
    for (int i = 4; i < 44; ++i) {
        uint8_t t[4];
        std::memcpy(t, w + 4 * (i - 1), 4);
        if (i % 4 == 0) {
            // Saved because t[0] is overwritten before the rotation needs it for t[3].
            const uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kSBoxes.forward[t[1]] ^ rcon);
            t[1] = kSBoxes.forward[t[2]];
            t[2] = kSBoxes.forward[t[3]];
            t[3] = kSBoxes.forward[first];
            rcon = XTime(rcon);
        }
        for (int k = 0; k < 4; ++k) {
            w[4 * i + k] = static_cast<uint8_t>(w[4 * (i - 4) + k] ^ t[k]);
        }
    }
}

void AesXorBuffer(uint8_t* target, const uint8_t* source, int length)
{
    for (int i = 0; i < length; ++i) {
        target[i] ^= source[i];
    }
}

void AesAddRoundKey(uint8_t* state, const TableCipherKey* key, int round)
{
    AesXorBuffer(state, key->roundKeys + 16 * round, 16);
}

void AesInvSubBytes(uint8_t* buffer, int length)
{
    for (int i = 0; i < length; ++i) {
        buffer[i] = kSBoxes.inverse[buffer[i]];
    }
}

void AesInvShiftRows(uint8_t* state)
{
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[4 * ((c + r) % 4) + r] = state[4 * c + r];
        }
    }
    std::memcpy(state, t, 16);
}

void AesInvMixColumn(uint8_t* col)
{
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = static_cast<uint8_t>(kMul.m14[a0] ^ kMul.m11[a1] ^ kMul.m13[a2] ^ kMul.m9[a3]);
    col[1] = static_cast<uint8_t>(kMul.m9[a0] ^ kMul.m14[a1] ^ kMul.m11[a2] ^ kMul.m13[a3]);
    col[2] = static_cast<uint8_t>(kMul.m13[a0] ^ kMul.m9[a1] ^ kMul.m14[a2] ^ kMul.m11[a3]);
    col[3] = static_cast<uint8_t>(kMul.m11[a0] ^ kMul.m13[a1] ^ kMul.m9[a2] ^ kMul.m14[a3]);
}

void AesInvMixColumns(uint8_t* state)
{
    for (int c = 0; c < 4; ++c) {
        AesInvMixColumn(state + 4 * c);
    }
}

void Aes128DecryptBlock(const uint8_t in[16], const TableCipherKey* key, uint8_t out[16])
{
    uint8_t state[16];
    std::memcpy(state, in, 16);
    // Undoes the encryption steps in reverse order. The last encryption round has no column mix,
    // so none is undone before the loop. Working on a local copy lets in and out be the same
    // memory.
    AesAddRoundKey(state, key, 10);
    AesInvShiftRows(state);
    AesInvSubBytes(state, 16);
    for (int round = 9; round >= 1; --round) {
        AesAddRoundKey(state, key, round);
        AesInvMixColumns(state);
        AesInvShiftRows(state);
        AesInvSubBytes(state, 16);
    }
    AesAddRoundKey(state, key, 0);
    std::memcpy(out, state, 16);
    SecureZero(state, sizeof state);
}

// The forward cipher is only used to make files and test fixtures.
void Aes128EncryptBlock(const uint8_t in[16], const TableCipherKey* key, uint8_t out[16])
{
    uint8_t state[16];
    std::memcpy(state, in, 16);
    AesAddRoundKey(state, key, 0);
    for (int round = 1; round <= 10; ++round) {
        SubBytes(state);
        ShiftRows(state);
        if (round != 10) {
            MixColumns(state);
        }
        AesAddRoundKey(state, key, round);
    }
    std::memcpy(out, state, 16);
    SecureZero(state, sizeof state);
}

// Returns 0 on success, -1 when the variable is not set and -2 when it is not exactly 32 hex
// digits. The key is written only on success.
int LoadTableCipherKey(TableCipherKey* key)
{
    const char* text = std::getenv(TableKeyVariable);
    if (text == nullptr) {
        return -1;
    }
    uint8_t raw[16];
    for (int i = 0; i < 32; ++i) {
        // A text that is too short stops here at its NUL, which is no hex digit, so nothing behind
        // it is read.
        const int d = HexDigit(text[i]);
        if (d < 0) {
            SecureZero(raw, sizeof raw);
            return -2;
        }
        if (i % 2 == 0) {
            raw[i / 2] = static_cast<uint8_t>(d << 4);
        } else {
            raw[i / 2] = static_cast<uint8_t>(raw[i / 2] | d);
        }
    }
    if (text[32] != '\0') {
        SecureZero(raw, sizeof raw);
        return -2;
    }
    Aes128ExpandKey(raw, key);
    SecureZero(raw, sizeof raw);
    return 0;
}

void ClearTableCipherKey(TableCipherKey* key)
{
    if (key != nullptr) {
        SecureZero(key->roundKeys, sizeof key->roundKeys);
    }
}

// On entry *offset is the index of the NUL that ended the previous line; for a first call the byte
// after it must be NUL, or it is taken for leftover text. Returns 0 with a line at the start of
// the buffer, -1 at the end of the file, or a LineReader code.
int ReadEncryptedLineStatus(char** buffer, int32_t* size, FILE* file, uint64_t* offset, const TableCipherKey* key)
{
    if (*size <= 16) {
        return LineReaderBufferTooSmall;
    }
    if (*offset >= static_cast<uint64_t>(*size) - 1) {
        return LineReaderBadOffset;
    }
    char* buf = *buffer;
    const uint64_t total = static_cast<uint64_t>(*size);
    // The text left behind the previous line, up to its first NUL.
    const uint64_t available = total - *offset - 1;
    const char* rest = buf + *offset + 1;
    const void* nul = std::memchr(rest, '\0', available);
    const uint64_t d = nul != nullptr ? static_cast<uint64_t>(static_cast<const char*>(nul) - rest) : available;
    std::memmove(buf, rest, d);
    // Clearing the tail removes remains of the old line and supplies the NULs that end this text
    // and mark where the next leftover stops.
    std::memset(buf + d, 0, total - d);
    // One block can hold several lines. After "1 2\n3 4\n5 6\n7 8\n" the first call leaves offset
    // 3, and the second returns "3 4" from here without reading the file.
    if (void* lf = std::memchr(buf, '\n', d)) {
        *static_cast<char*>(lf) = '\0';
        *offset = static_cast<uint64_t>(static_cast<char*>(lf) - buf);
        return 0;
    }
    *offset = d;
    uint8_t block[16];
    int filled = 0;
    for (;;) {
        const int c = std::getc(file);
        // An incomplete last block is dropped. Text without a closing line feed stays in the
        // buffer, with its length in *offset.
        if (c == EOF) {
            SecureZero(block, sizeof block);
            return -1;
        }
        block[filled++] = static_cast<uint8_t>(c);
        if (filled < 16) {
            continue;
        }
        filled = 0;
        // One spare byte after the block keeps a line feed in the last byte
        // from leaving an offset that the next call would have to reject.
        while (static_cast<uint64_t>(*size) < *offset + 17) {
            if (*size > INT32_MAX / 2) {
                SecureZero(block, sizeof block);
                return LineReaderNoMemory;
            }
            const int32_t newSize = *size * 2;
            auto* grown = static_cast<char*>(std::realloc(*buffer, static_cast<size_t>(newSize)));
            // The old buffer is still valid and still belongs to the caller, as *buffer and *size
            // are unchanged.
            if (grown == nullptr) {
                SecureZero(block, sizeof block);
                return LineReaderNoMemory;
            }
            std::memset(grown + *size, 0, static_cast<size_t>(newSize - *size));
            *buffer = grown;
            *size = newSize;
        }
        // Growing may have moved the buffer.
        buf = *buffer;
        Aes128DecryptBlock(block, key, reinterpret_cast<uint8_t*>(buf + *offset));
        *offset += 16;
        // Earlier text held no line feed, so a hit lies in the new block, and what follows it
        // waits for the next call.
        if (void* lf = std::memchr(buf, '\n', *offset)) {
            *static_cast<char*>(lf) = '\0';
            *offset = static_cast<uint64_t>(static_cast<char*>(lf) - buf);
            SecureZero(block, sizeof block);
            return 0;
        }
    }
}

int ReadEncryptedLine(char** buffer, int32_t* size, FILE* file, uint64_t* offset, const TableCipherKey* key)
{
    const int status = ReadEncryptedLineStatus(buffer, size, file, offset, key);
    // Errors release the file and the buffer before the message is raised, so the caller must use
    // neither afterwards. With 0 or -1 both stay with the caller.
    if (status < -1) {
        std::fclose(file);
        std::free(*buffer);
        *buffer = nullptr;
        RaiseLineReaderError(status);
    }
    return status;
}
