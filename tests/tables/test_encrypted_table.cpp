/*
 * Checks the AES-128 functions against published vectors, then the reading of encrypted tables
 * from files that the fixture enciphers itself. Such a file is a four-byte signature followed by
 * 16-byte blocks, each enciphered separately. The fixture keeps the matching key in an environment
 * variable, where ReadTextTable finds it, so a test provokes key errors just by changing that
 * variable. The last two tests call ReadEncryptedLine directly and hand it the key, together with
 * the buffer, size and offset that it carries from one line to the next.
 */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TableTestSupport.h"
#include "tables/EncryptedTableFile.h"
#include "tables/TextTableFile.h"

namespace {

// Turns each pair of digits into one byte, so "2b7e" gives 0x2b and 0x7e. A single digit left at
// the end is dropped.
std::vector<uint8_t> Hex(const char* text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    }
    return out;
}

TableCipherKey Expand(const char* hexKey)
{
    TableCipherKey key{};
    // The key must have 32 digits, because only a bare pointer is passed and the expansion reads
    // 16 bytes from it. The temporary vector lives until the call has returned.
    Aes128ExpandKey(Hex(hexKey).data(), &key);
    return key;
}

TEST(Aes128, Fips197Vectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // Appendix C.1
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        // Appendix B
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const Case& c : cases) {
        const TableCipherKey key = Expand(c.key);
        uint8_t out[16];
        // Each direction is compared with the published text and not with the other's result, so
        // two errors that cancel out would still show.
        Aes128DecryptBlock(Hex(c.cipher).data(), &key, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), Hex(c.plain)) << c.key;
        Aes128EncryptBlock(Hex(c.plain).data(), &key, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), Hex(c.cipher)) << c.key;
    }
    // Appendix A.1: the last round key of the expansion.
    const TableCipherKey key = Expand("2b7e151628aed2a6abf7158809cf4f3c");
    // The expansion yields eleven round keys of 16 bytes, 176 in all, so the last one starts at
    // byte 160.
    EXPECT_EQ(std::vector<uint8_t>(key.roundKeys + 160, key.roundKeys + 176), Hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST(Aes128, InverseStepsUndoTheirForwardSteps)
{
    // InvMixColumns of FIPS-197's MixColumns example column (db 13 53 45 -> 8e 4d a1 bc).
    uint8_t column[4] = {0x8e, 0x4d, 0xa1, 0xbc};
    AesInvMixColumn(column);
    EXPECT_EQ(std::vector<uint8_t>(column, column + 4), (std::vector<uint8_t>{0xdb, 0x13, 0x53, 0x45}));
    // The forward table maps 0x00 to 0x63 and 0x53 to 0xed, so the inverse must lead back to those
    // two.
    uint8_t box[2] = {0x63, 0xed};
    AesInvSubBytes(box, 2);
    EXPECT_EQ(box[0], 0x00);
    EXPECT_EQ(box[1], 0x53);
}

constexpr const char* kTestKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

class EncryptedTable : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        // The final 1 replaces a value already set on the host, which would otherwise not match
        // the key used by Encrypt.
        setenv(TableKeyVariable, kTestKey, 1);
    }
    void TearDown() override
    {
        // Keeps the key from reaching later tests. It does no harm when the test has already
        // removed the variable.
        unsetenv(TableKeyVariable);
        TableTest::TearDown();
    }
    // The enciphered form of a text, completed with NUL bytes to whole blocks.
    std::string Encrypt(const std::string& text, const char* hexKey = kTestKey)
    {
        const TableCipherKey key = Expand(hexKey);
        std::string padded = text;
        // Rounds up to whole blocks: 23 characters become 32, while 16 stay 16 without an extra
        // block.
        padded.resize((text.size() + 15) / 16 * 16, '\0');
        // The length is given because the signature contains a NUL, at which a plain string
        // constructor would stop after three characters.
        std::string out("AES\0", 4);
        for (size_t i = 0; i < padded.size(); i += 16) {
            uint8_t block[16];
            Aes128EncryptBlock(reinterpret_cast<const uint8_t*>(padded.data() + i), &key, block);
            out.append(reinterpret_cast<const char*>(block), 16);
        }
        return out;
    }
    // Returns the elements row after row and frees the matrix. The shape is lost, so a comparison
    // of two results would not notice rows and columns being swapped.
    std::vector<double> Read(const std::string& path, const char* table)
    {
        uint64_t rows = 0;
        uint64_t cols = 0;
        double* m = ReadTextTable(path.c_str(), table, &rows, &cols);
        std::vector<double> out(m, m + rows * cols);
        std::free(m);
        return out;
    }
};

TEST_F(EncryptedTable, ReadsExactlyLikeItsPlainText)
{
    // Mixes both line endings, a comment, an empty line and several separators, so the two readers
    // have to agree on all of them.
    const std::string text = "#1 a first line of exactly sixty-three characters, mind them...\n"
                             "double tab1(3,2)\r\n1 2\n3 4 # comment\n\n5 6\n"
                             "double tab2(1,3)\n7, 8; 9\n";
    ASSERT_EQ(text.find('\n'), 63u); // the first line fills the 64-byte buffer up to its last byte
    const std::string plain = WriteFile("plain.txt", text);
    const std::string secret = WriteFile("secret.txt", Encrypt(text));
    for (const char* table : {"tab1", "tab2"}) {
        EXPECT_EQ(Read(secret, table), Read(plain, table)) << table;
    }
    // Ties the result to known numbers, since the comparison above would also hold if both readers
    // were wrong in the same way.
    EXPECT_EQ(Read(secret, "tab2"), (std::vector<double>{7, 8, 9}));
}

TEST_F(EncryptedTable, NonFiniteNumbersAreRefusedAsInPlainText)
{
    const std::string secret = WriteFile("secret.txt", Encrypt("#1\ndouble tab1(2,2)\n0 1\n1 inf\n"));
    EXPECT_EQ(ErrorOf([&] { Read(secret, "tab1"); }),
              "The value tab1(2,2) (=inf) of matrix \"tab1(2,2)\" from file \"" + secret +
                  "\" is not a finite number (line 4).\n");
}

TEST_F(EncryptedTable, LastLineWithoutLineFeedIsNotDelivered)
{
    // These 23 characters are padded to 32, so in the encrypted file NUL bytes follow the last
    // line where a line feed would end it.
    const std::string text = "#1\ndouble tab1(1,2)\n1 2";
    const std::string plain = WriteFile("plain.txt", text);
    EXPECT_EQ(Read(plain, "tab1"), (std::vector<double>{1, 2}));
    const std::string secret = WriteFile("secret.txt", Encrypt(text));
    EXPECT_EQ(ErrorOf([&] { Read(secret, "tab1"); }),
              "End-of-file reached when reading numeric data of matrix \"tab1(1,2)\" from file \"" + secret + "\"\n");
}

TEST_F(EncryptedTable, KeySettingErrors)
{
    const std::string secret = WriteFile("secret.txt", Encrypt("#1\ndouble t(1,1)\n1\n"));
    unsetenv(TableKeyVariable);
    EXPECT_EQ(ErrorOf([&] { Read(secret, "t"); }),
              "Not possible to read encrypted file \"" + secret +
                  "\": the key is not set (environment variable GEARBOXPLANT_TABLE_KEY).\n");
    // Too short, too long, and the right length with a last character that is no hexadecimal
    // digit.
    for (const char* bad : {"0f1e2d3c", "0f1e2d3c4b5a69788796a5b4c3d2e1f0aa", "0f1e2d3c4b5a69788796a5b4c3d2e1fg"}) {
        setenv(TableKeyVariable, bad, 1);
        const std::string error = ErrorOf([&] { Read(secret, "t"); });
        EXPECT_EQ(error, "Not possible to read encrypted file \"" + secret +
                             "\": the environment variable GEARBOXPLANT_TABLE_KEY must hold 32 hexadecimal digits.\n");
        EXPECT_EQ(error.find(bad), std::string::npos) << "the key must never be logged";
    }
    // A wrong key gives meaningless text, which the first-line check rejects.
    setenv(TableKeyVariable, "00000000000000000000000000000001", 1);
    // rfind from position 0 matches only at the very beginning, so this compares the start of the
    // message and leaves the rest open.
    EXPECT_EQ(ErrorOf([&] { Read(secret, "t"); }).rfind("Error reading", 0), 0u);
}

TEST_F(EncryptedTable, LineReaderDeliversShortLinesFromOneBlockAndGrowsForLongOnes)
{
    // Too long for the 64-byte buffer. One doubling to 128 holds its 100 characters and the
    // terminator, which is the size expected below.
    const std::string longLine(100, 'x');
    const std::string path = WriteFile("lines.bin", Encrypt("a\nbc\n\nd\n" + longLine + "\nend\n"));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char signature[4];
    // Moves the file past the signature, so that reading starts at the first enciphered block.
    ASSERT_EQ(std::fread(signature, 1, 4, file), 4u);
    TableCipherKey key = Expand(kTestKey);
    int32_t size = 64;
    // Must come from the C allocator, since the reader may replace or free the buffer.
    char* buffer = static_cast<char*>(std::calloc(64, 1));
    uint64_t offset = 0;
    std::vector<std::string> lines;
    // The first four lines take only 8 characters and so share one 16-byte block. Text left over
    // from a block waits in the buffer at the offset, so both must go back unchanged to the next
    // call.
    while (ReadEncryptedLine(&buffer, &size, file, &offset, &key) == 0) {
        lines.emplace_back(buffer);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "bc", "", "d", longLine, "end"}));
    EXPECT_EQ(size, 128);
    // Another call after the end must report the end again.
    EXPECT_EQ(ReadEncryptedLine(&buffer, &size, file, &offset, &key), -1);
    std::free(buffer);
    std::fclose(file);
}

TEST_F(EncryptedTable, ReaderRejectsAnUnusableBuffer)
{
    const std::string path = WriteFile("lines.bin", Encrypt("a\n"));
    const TableCipherKey key = Expand(kTestKey);
    struct Case {
        int32_t size;
        uint64_t offset;
        const char* error;
    };
    for (const Case& c : {Case{16, 0, "Read buffer size is too small.\n"}, Case{64, 63, "Invalid offset for read buffer.\n"}}) {
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        int32_t size = c.size;
        char* buffer = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
        uint64_t offset = c.offset;
        // The reader closes the file and frees the buffer before it raises.
        EXPECT_EQ(ErrorOf([&] { ReadEncryptedLine(&buffer, &size, file, &offset, &key); }), c.error);
        // The null pointer shows that the buffer was given up. For the same reason the loop has no
        // free or fclose of its own, which would release both a second time.
        EXPECT_EQ(buffer, nullptr);
    }
}

} // namespace
