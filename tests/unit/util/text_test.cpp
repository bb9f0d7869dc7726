/*
 * Pins the small text helpers with tables of inputs and exact results: rounding to one decimal,
 * repairing and counting UTF-8, decoding form values, and SHA-256 over text, files and pieces.
 * Where a fast path could cut in the wrong place, the test works out the answer byte by byte and
 * compares. Apart from one temporary directory for the file digest, nothing outside the process is
 * touched.
 */
#include <gtest/gtest.h>

#include "util/form_decode.h"
#include "util/rounding.h"
#include "util/sha256.h"
#include "util/utf8.h"

#include <fstream>

#include "fakes/process.h"

namespace olb::util {
namespace {

TEST(Rounding, OneDecimalHalfToEvenOnTheExactValue) {
    struct Case {
        double value;
        const char* text;
    };
    // 43.25 and 43.75 are exact in binary, so they are true ties and go to the even digit: 43.2
    // and 43.8. 43.15 is stored slightly below its decimal value and gives 43.1, while 0.05 is
    // stored slightly above and gives 0.1. A result of zero loses its minus sign.
    const Case cases[] = {
        {43.25, "43.2"}, {43.75, "43.8"}, {43.15, "43.1"},  {66.66666666666667, "66.7"},
        {85.26, "85.3"}, {0.0, "0.0"},    {100.0, "100.0"}, {0.05, "0.1"},
        {-0.04, "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_one_decimal(c.value), c.text) << c.value;
    }
    EXPECT_DOUBLE_EQ(round_one_decimal(43.25), 43.2);
    EXPECT_DOUBLE_EQ(round_one_decimal(85.26), 85.3);
}

TEST(Utf8, RepairReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A cut-off sequence that began correctly gets one mark for all its bytes. ED cannot be
    // followed by A0, and C0 can never start a character, so there each byte gets its own mark.
    const Case cases[] = {
        {"plain", "plain"},
        {"é", "é"},
        {"\xff", "\xEF\xBF\xBD"},
        {"a\xC3", "a\xEF\xBF\xBD"},    // truncated sequence
        {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated 3-byte sequence: one mark
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"😀", "😀"},
        {"eight+ascii bytes\xffthen more text", "eight+ascii bytes\xEF\xBF\xBDthen more text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repair_utf8(c.in), c.out);
        EXPECT_TRUE(is_valid_utf8(repair_utf8(c.in)));
    }
    EXPECT_FALSE(is_valid_utf8("\xff"));
    // The bad byte comes right after sixteen ASCII bytes, two full words of eight, so a check that
    // skips words must still look at the remainder.
    EXPECT_FALSE(is_valid_utf8("sixteen ascii by\xff"));
    EXPECT_TRUE(is_valid_utf8("sixteen ascii by"));
}

TEST(Utf8, CodePointCounting) {
    EXPECT_EQ(count_code_points("aé😀"), 3u);
    EXPECT_EQ(take_code_points("aé😀b", 3), "aé😀");
    EXPECT_EQ(take_code_points("ab", 5), "ab");
}

// take_code_points skips whole words of eight bytes: every cut, in texts
// whose multi-byte characters fall across those words, must end where a
// plain count of lead bytes ends.
TEST(Utf8, TakingCodePointsCutsWhereCountingOneByOneDoes) {
    const std::string texts[] = {
        "plain ascii text that is longer than a few words",
        "éééééééééééé",
        "a😀b😀cc😀ddd😀eeee😀fffff😀",
        "1234567é1234567é😀1234567",
    };
    for (const std::string& text : texts) {
        // Runs past the number of code points, where the whole text must come back.
        for (std::size_t count = 0; count <= text.size() + 1; ++count) {
            std::size_t end = 0;
            // The && raises `seen` on lead bytes alone, so the loop stops at the lead byte after
            // `count` characters. For "a😀b" and 2, leads are at 0, 1 and 5, and the cut falls at
            // 5.
            for (std::size_t seen = 0; end < text.size(); ++end) {
                if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) {
                    break;
                }
            }
            EXPECT_EQ(take_code_points(text, count), text.substr(0, end))
                << text << " count " << count;
        }
    }
}

TEST(FormDecode, PlusPercentAndMalformedEscapes) {
    struct Case {
        const char* in;
        std::string out;
    };
    // An escape without two hex digits stays as it was written. Decoding yields bytes, not checked
    // text: %00 gives a NUL, hence the explicit length, and %ff gives a byte that is not valid
    // UTF-8.
    const Case cases[] = {
        {"a+b", "a b"},
        {"%41%62", "Ab"},
        {"%2b%2B", "++"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz1", "%zz1"},
        {"%e2%9c%93", "\xe2\x9c\x93"},
        {"%00x", std::string("\0x", 2)},
        {"%ff", "\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_decode(c.in), c.out) << c.in;
    }
}

TEST(Sha256, TextAndFile) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("[]"), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
    fakes::TempDir dir;
    auto path = dir.path() / "f";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is hashed.
    std::ofstream(path) << "abc";
    EXPECT_EQ(sha256_file(path),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(sha256_file(dir.path() / "missing"), std::runtime_error);

    Sha256 pieces;
    // Feeding "abc" in parts, one of them empty, must give the digest of the whole.
    for (std::string_view piece : {"a", "", "bc"}) {
        pieces.update(piece);
    }
    EXPECT_EQ(pieces.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace olb::util
