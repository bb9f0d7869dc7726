/*
 * Checks, repairs and counts UTF-8 by looking at lead and continuation bytes. utf8_sequence_length
 * holds the validity rules; is_valid_utf8 and repair_utf8 walk the text with it, one stopping at
 * the first bad sequence and the other replacing it. The two code point functions do no checking
 * and merely tell continuation bytes from the rest, so their input must be valid already.
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace olb::util {

// `i` must be less than the size of `s`, as the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_length) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    invalid_length = 1;
    if (c < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    // The range allowed for the second byte. Some lead bytes narrow it below: E0 and F0 to shut
    // out overlong forms, ED to shut out surrogates, F4 to stay within U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything above F4 cannot start a sequence; it is
        // invalid on its own, with length 1.
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            invalid_length = k;
            return 0;
        }
        unsigned char b = at(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not counted, since it may start a sequence itself: in E2 82 41
            // the first two bytes are invalid and the 41 is kept as "A".
            invalid_length = k;
            return 0;
        }
    }
    return need + 1;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0, bad = 0;
    while (i < text.size()) {
        // Plain ASCII is skipped eight bytes at a time.
        std::uint64_t word = 0;
        while (i + sizeof word <= text.size()) {
            // memcpy reads the word at any alignment. The mask then finds a set high bit in any of
            // the eight bytes, whatever the byte order.
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            i += sizeof word;
        }
        if (i == text.size()) {
            break;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence_length(text, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0, bad = 0;
    while (i < text.size()) {
        std::size_t n = utf8_sequence_length(text, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop moves on after each replacement.
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

std::string_view take_code_points(std::string_view text, std::size_t count) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    std::size_t seen = 0;
    std::size_t i = 0;
    // Eight bytes at a time while the count is not reached within them: every
    // byte but a continuation byte (10xxxxxx) starts a code point.
    while (i + sizeof(std::uint64_t) <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        // One high bit per continuation byte, then their count in the top
        // byte of a multiplication (no population-count instruction needed).
        const std::uint64_t continuation = (word & ~(word << 1) & HIGH_BITS) >> 7;
        // The multiplication adds the eight 0-or-1 bytes into the top byte; the sum is at most 8
        // and cannot overflow it.
        const std::size_t starts = sizeof word - ((continuation * 0x0101010101010101ULL) >> 56);
        // On equality the word is still taken, because continuation bytes of the last wanted code
        // point may follow it.
        if (seen + starts > count) {
            break;
        }
        seen += starts;
        i += sizeof word;
    }
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Stops at the start of the code point after the last wanted one, so no sequence is
            // cut: of "éa" with count 1, both bytes of "é" are returned.
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

}  // namespace olb::util
