/*
 * Checks the Twofish cipher and its text form against known answers and against a second
 * implementation built from nettle and a separately written text encoder. The helpers below
 * rebuild the whole way of a stored value: key brought to 32 bytes, text padded to whole blocks,
 * blocks enciphered one by one, bytes written as characters of six bits. The tests start at the
 * bare block cipher and go on to whole strings, to lengths, errors and damaged input, and to the
 * text form alone. The last one covers where the key comes from and changes an environment
 * variable while it runs.
 */
#include <gtest/gtest.h>

#include <nettle/twofish.h>

#include <random>

#include <unistd.h>

#include "app/core/secrets.h"
#include "app/core/twofish.h"

using namespace app;

namespace {

// Upper-case digits, as in the table of known answers, since the two are compared as strings. The
// loop variable is unsigned so that bytes from 80 hex on do not give a negative index.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Takes two digits at a time; a single digit left at the end is ignored.
std::string Unhex(std::string_view hex) {
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return s;
}

// The text form written the other way round: a bit accumulator over the
// alphabet, six bits at a time, the rest filled with zero bits.
std::string EncodeIndependently(std::string_view bytes) {
    static const std::string alphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        // Old bits may run out at the top of acc, because only the lowest bits count: at most 4
        // are left over from the byte before, so never more than 12 are pending.
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            out += alphabet[(acc >> (bits - 6)) & 63];
            bits -= 6;
        }
    }
    // The leftover bits move to the upper end of the last character. For FF the first six bits
    // give 63, "z"; the remaining 11 becomes 110000, which is 48, "k".
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

// Enciphering as the data files hold it, with nettle's Twofish: the key in
// 32 zeroed bytes, the padding, ECB block by block.
std::string NettleEncrypt(std::string_view key, std::string_view plain) {
    // Shorter keys keep zeros at the end and longer ones are cut at 32 bytes, so the cipher is
    // always set up with 256 bits.
    uint8_t k[32] = {};
    std::copy_n(key.begin(), std::min<size_t>(key.size(), 32), k);
    twofish_ctx ctx;
    twofish_set_key(&ctx, 32, k);
    std::string data(plain);
    // Between 1 and 16, never 0: 15 characters get one byte of value 1, 16 characters get a whole
    // block of sixteen bytes of value 16. The last byte therefore always tells how many to remove.
    const size_t pad = 16 - plain.size() % 16;
    data.append(pad, static_cast<char>(pad));
    std::string out(data.size(), '\0');
    twofish_encrypt(&ctx, data.size(), reinterpret_cast<uint8_t*>(out.data()),
                    reinterpret_cast<const uint8_t*>(data.data()));
    return out;
}

std::string NettleDecrypt(std::string_view key, std::string_view cipher) {
    uint8_t k[32] = {};
    std::copy_n(key.begin(), std::min<size_t>(key.size(), 32), k);
    twofish_ctx ctx;
    twofish_set_key(&ctx, 32, k);
    std::string out(cipher.size(), '\0');
    twofish_decrypt(&ctx, cipher.size(), reinterpret_cast<uint8_t*>(out.data()),
                    reinterpret_cast<const uint8_t*>(cipher.data()));
    // Removes as many bytes as the last one says. The cipher text must be whole blocks and not
    // empty, since back() needs a character.
    out.resize(out.size() - static_cast<unsigned char>(out.back()));
    return out;
}

// Longer than 16 bytes and shorter than 32, so the same key serves for the zero padding of the
// 256-bit size and for the cut to 128 bits.
const std::string Key20 = "Schl\xFCssel-2004/Feld!";  // 20 characters

}  // namespace

TEST(Twofish, PublishedKnownAnswers) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
         "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
         "37527BE0052334B89F0CFCCAE87CFA20"},
        {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "EFA71F788965BD4453F860178FC19101"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
         "57FF739D4DC92C1BD7FC01700CC8216F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string key = Unhex(c.key), plain = Unhex(c.plain);
        TTwofishKey k;
        // The key length picks the variant; the table has keys of 16, 24 and 32 bytes.
        k.Schedule(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        uint8_t out[16], back[16];
        k.EncryptBlock(reinterpret_cast<const uint8_t*>(plain.data()), out);
        EXPECT_EQ(Hex(std::string_view(reinterpret_cast<char*>(out), 16)), c.cipher);
        // Deciphers our own result, which the line above has already compared with the known
        // answer.
        k.DecryptBlock(out, back);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), plain);
    }
    // The iterated table of the published test: each cipher text is the next
    // plain text, each previous plain text becomes part of the next key.
    for (size_t keyLength : {16u, 24u, 32u}) {
        SCOPED_TRACE(keyLength);
        std::string key(keyLength, '\0'), plain(16, '\0'), previous(16, '\0');
        for (int i = 0; i < 49; ++i) {
            TTwofishKey ours;
            ours.Schedule(reinterpret_cast<const uint8_t*>(key.data()), key.size());
            twofish_ctx ctx;
            twofish_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
            uint8_t a[16], b[16];
            ours.EncryptBlock(reinterpret_cast<const uint8_t*>(plain.data()), a);
            twofish_encrypt(&ctx, 16, b, reinterpret_cast<const uint8_t*>(plain.data()));
            // Stops at the first difference, because every later step is computed from this result
            // and would only repeat the failure.
            ASSERT_EQ(Hex(std::string_view(reinterpret_cast<char*>(a), 16)),
                      Hex(std::string_view(reinterpret_cast<char*>(b), 16)))
                << "step " << i;
            const std::string cipher(reinterpret_cast<char*>(a), 16);
            // Must run before previous and plain are replaced. For 16 bytes the new key is plain
            // alone, for 24 plain and the first 8 bytes of previous, for 32 both in full; the old
            // key at the end is never reached.
            key = (plain + previous + key).substr(0, keyLength);
            previous = plain;
            plain = cipher;
        }
    }
}

TEST(Twofish, EqualsNettleOnRandomTextsBothWays) {
    // The fixed seed and plain remainders give the same texts on every run and platform, as the
    // standard defines the generator's numbers but not those of its distributions.
    std::mt19937 random(20040101);
    TTwofish ours;
    ours.SetKey(Key20);
    for (int n = 0; n < 1000; ++n) {
        // Lengths run from 0 to 200, so every remainder modulo 16 can occur; the characters below
        // run from 1 to 255, without zero bytes.
        const size_t length = random() % 201;
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>(1 + random() % 255);
        SCOPED_TRACE(n);
        const std::string theirs = EncodeIndependently(NettleEncrypt(Key20, text));
        // The string methods map empty to empty, whereas the nettle helper would encipher a whole
        // block of padding, so theirs cannot be compared here.
        if (text.empty()) {
            EXPECT_EQ(ours.EncryptString(text), "");
            EXPECT_EQ(ours.DecryptString(""), "");
            continue;
        }
        ASSERT_EQ(ours.EncryptString(text), theirs);
        ASSERT_EQ(ours.DecryptString(theirs), text);
        // Takes our text form back through nettle, so that decoding and deciphering are also
        // checked separately.
        ASSERT_EQ(NettleDecrypt(Key20, TwofishDecodeText(ours.EncryptString(text))), text);
    }
}

TEST(Twofish, TextFormLengthsAndErrors) {
    TTwofish t;
    // The inner handler checks the message and throws again, so that the outer macro still sees
    // the exception type.
    EXPECT_THROW(
        try { t.EncryptString("x"); } catch (const EKeyError& e) {
            EXPECT_STREQ(e.what(), "Twofish: Key not set");
            throw;
        },
        EKeyError);
    t.SetKey(Key20);
    // 16 bytes are 128 bits: 21 characters take 126 of them and a 22nd the last two. Two blocks
    // are 256 bits, 42 characters and a 43rd for the last four.
    EXPECT_EQ(t.EncryptString("A").size(), 22u);                 // one block
    EXPECT_EQ(t.EncryptString(std::string(15, 'A')).size(), 22u);
    EXPECT_EQ(t.EncryptString(std::string(16, 'A')).size(), 43u);  // a whole padding block more
    EXPECT_EQ(t.EncryptString(std::string(17, 'A')).size(), 43u);
    try {
        // 21 characters carry 126 bits, only 15 whole bytes, so not even one block is left to
        // decipher.
        t.DecryptString(t.EncryptString("A").substr(0, 21));
        FAIL();
    } catch (const EInputError& e) {
        EXPECT_STREQ(e.what(), "Twofish: Input not valid - too short");
    }
    // The lengths just outside the permitted range, 0 and 157.
    for (const std::string& key : {std::string(), std::string(157, 'k')}) {
        try {
            t.SetKey(key);
            FAIL() << key.size();
        } catch (const EKeyError& e) {
            EXPECT_STREQ(e.what(), "Twofish: Key must be between 1 and 156 bytes");
        }
    }
    t.SetCipherMode(TCipherMode::CBC);
    EXPECT_THROW(t.EncryptString("x"), EKeyError);
    t.SetCipherMode(TCipherMode::ECB);
    // Works without another SetKey, so the object still has a usable key after the two rejected
    // ones and the change of mode.
    EXPECT_EQ(t.DecryptString(t.EncryptString("ok")), "ok");
}

TEST(Twofish, KeysAndDamagedInput) {
    // Only the first 32 bytes of a long key count; a short key is padded with zeros.
    TTwofish longKey, cut, shortKey, zeros;
    // 156 bytes in all, the longest key accepted.
    longKey.SetKey(std::string(32, 'k') + std::string(124, 'x'));
    cut.SetKey(std::string(32, 'k'));
    EXPECT_EQ(longKey.EncryptString("Gef\xE4hrdung"), cut.EncryptString("Gef\xE4hrdung"));
    shortKey.SetKey("abc");
    zeros.SetKey(std::string("abc") + std::string(29, '\0'));
    EXPECT_EQ(shortKey.EncryptString("t"), zeros.EncryptString("t"));
    // A 128-bit key size uses the first 16 bytes.
    TTwofish small, smallCut;
    // The size is chosen before the key is set, here and for smallCut.
    small.SetKeySize(TKeySize::Small128);
    small.SetKey(Key20);
    smallCut.SetKeySize(TKeySize::Small128);
    smallCut.SetKey(Key20.substr(0, 16));
    EXPECT_EQ(small.EncryptString("x"), smallCut.EncryptString("x"));
    EXPECT_NE(small.EncryptString("x"), cut.EncryptString("x"));

    TTwofish t;
    t.SetKey(Key20);
    // Exactly 16 characters, so the padding fills a second block and the text form has 43
    // characters. With three more, 46 characters decode to 34 bytes, of which 32 form whole
    // blocks.
    const std::string cipher = t.EncryptString("Absturzsicherung");
    // A tail that is no whole block is dropped; nothing beyond the data is read.
    EXPECT_EQ(t.DecryptString(cipher + "abc"), "Absturzsicherung");
    // Characters outside the alphabet count as 0 and give some text, not a crash.
    std::string damaged = cipher;
    // Both positions lie in the first 16 bytes. In ECB mode the second block, which is all
    // padding, still deciphers correctly.
    damaged[3] = '*';
    damaged[10] = '\xFF';
    EXPECT_NO_THROW(t.DecryptString(damaged));
    // Padding byte out of 1..16: one byte removed.
    TTwofish raw;
    // In this mode the strings hold the cipher bytes directly, so a block enciphered by hand can
    // be passed in without the text form.
    raw.SetStringMode(TStringMode::smNormal);
    raw.SetKey(Key20);
    TTwofishKey k;
    uint8_t keyBytes[32] = {};
    // The array starts as zeros, which repeats the padding SetKey applies to the 20-byte key.
    std::copy(Key20.begin(), Key20.end(), keyBytes);
    k.Schedule(keyBytes, 32);
    // The last byte, "Z", has the value 90 and so cannot be a padding length.
    uint8_t block[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'Z'}, enc[16];
    k.EncryptBlock(block, enc);
    EXPECT_EQ(raw.DecryptString(std::string(reinterpret_cast<char*>(enc), 16)), "abcdefghijklmno");
    // Raw form: the cipher bytes themselves.
    EXPECT_EQ(TwofishEncodeText(raw.EncryptString("Leiter")), t.EncryptString("Leiter"));
}

TEST(Twofish, TextFormGroups) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {std::string(1, '\0'), "++"},
        {std::string(3, '\0'), "++++"},
        {"\xFF", "zk"},
        {"\xFF\xFF", "zzw"},
        {"\xFF\xFF\xFF", "zzzz"},
        {"\x04\x10\x41", "----"},
        {"\x08\x20\x82", "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TwofishEncodeText(c.bytes), c.text);
        // The same table is read in both directions, and the independent encoder must agree as
        // well. 04 10 41 is four times the bits 000001, index 1 of the alphabet, "-"; 08 20 82 is
        // four times 000010, index 2, "0".
        EXPECT_EQ(TwofishDecodeText(c.text), c.bytes);
        EXPECT_EQ(EncodeIndependently(c.bytes), c.text);
    }
    EXPECT_EQ(TwofishDecodeText("zzzzz"), "\xFF\xFF\xFF");  // a single character left over gives nothing
}

TEST(Twofish, KeyIsASettingOutsideTheSettingsFiles) {
    // Kept for the last line, which expects the same key once the variable is gone.
    const std::string key = FieldCipherKey();
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(SessionPassword().size(), 12u);
    EXPECT_EQ(SecretsFileName().find("VENDARO2.SET"), std::string::npos);
    EXPECT_EQ(SecretsFileName().find("VENDARO2.INI"), std::string::npos);
    // A writable array, because mkstemp replaces the X characters in place with the name it has
    // chosen.
    char path[] = "/tmp/keyfile-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "[TWOFISH]\r\nKEY=anderer Schluessel\r\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // Takes effect although the key was already asked for above, so the key must be looked up
    // again on each call and not kept from the first one.
    setenv("VENDARO2_KEYFILE", path, 1);
    EXPECT_EQ(FieldCipherKey(), "anderer Schluessel");
    EXPECT_EQ(SessionPassword().size(), 12u);  // not in the file: the default
    // The variable belongs to the whole process; left set, it would point later tests to a deleted
    // file.
    unsetenv("VENDARO2_KEYFILE");
    unlink(path);
    EXPECT_EQ(FieldCipherKey(), key);
}
