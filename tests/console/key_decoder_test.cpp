#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

using namespace std::string_literals;

// Bytes read from the terminal at a time; no bytes: the terminal had
// nothing waiting then, so time may decide about a lone ESC.
struct Chunk {
  std::string Bytes;
  std::int64_t AtMs;
};

std::vector<int> Decode(const std::vector<Chunk>& chunks, std::int64_t endMs,
                        Codeset codeset = Codeset::Utf8) {
  KeyDecoder decoder(codeset);
  std::vector<int> keys;
  const auto drain = [&] {
    while (const auto key = decoder.TakeKey()) keys.push_back(*key);
  };
  for (const Chunk& chunk : chunks) {
    if (chunk.Bytes.empty()) {
      decoder.Tick(chunk.AtMs);
    } else {
      decoder.Feed(chunk.Bytes, chunk.AtMs);
    }
    drain();
  }
  decoder.Tick(endMs);
  drain();
  return keys;
}

struct StreamCase {
  const char* Name;
  std::vector<Chunk> Chunks;
  std::vector<int> Keys;
};

// Everything arrives at time 0 and is looked at again at 10 ms, inside the
// Esc timeout, unless a case says otherwise.
TEST(KeyDecoder, ByteStreamsGiveKeys) {
  const StreamCase cases[] = {
      {"printable", {{"aZ 9~", 0}}, {'a', 'Z', ' ', '9', '~'}},
      {"enter is CR", {{"\r", 0}}, {13}},
      {"line feed passes", {{"\n", 0}}, {10}},
      {"delete is backspace", {{"\x7f", 0}}, {8}},
      {"BS is backspace", {{"\b", 0}}, {8}},
      {"control keys pass",
       {{"\x01\x04\x06\x11\x13\x1a\x1c\x00"s, 0}},
       {1, 4, 6, 17, 19, 26, 28, 0}},
      {"arrow dropped", {{"\x1b[Ax", 0}}, {'x'}},
      {"SS3 key dropped", {{"\x1bOPy", 0}}, {'y'}},
      {"SS3 arrow dropped", {{"\x1bOAq", 0}}, {'q'}},
      {"CSI with parameters dropped", {{"\x1b[1;5Cz", 0}}, {'z'}},
      {"function key dropped", {{"\x1b[15~k", 0}}, {'k'}},
      {"intermediate byte", {{"\x1b[2 @m", 0}}, {'m'}},
      {"rxvt shifted key", {{"\x1b[2$n", 0}}, {'n'}},
      {"rxvt control key", {{"\x1b[5^o", 0}}, {'o'}},
      {"private CSI dropped", {{"\x1b[?1;2c1", 0}}, {'1'}},
      {"sequence cut by a control byte", {{"\x1b[12\r", 0}}, {13}},
      {"escape then letter", {{"\x1bx", 0}}, {27, 'x'}},
      {"escape then enter", {{"\x1b\r", 0}}, {27, 13}},
      {"escape then escape sequence", {{"\x1b\x1b[B", 0}}, {27}},
      {"two escapes",
       {{"\x1b\x1b"
         "a",
         0}},
       {27, 27, 'a'}},
      {"e acute", {{"\xC3\xA9", 0}}, {130}},
      {"double line", {{"\xE2\x95\x90", 0}}, {205}},
      {"n tilde and pound", {{"\xC3\xB1\xC2\xA3", 0}}, {164, 156}},
      {"no-break space", {{"\xC2\xA0", 0}}, {255}},
      {"house glyph is a character", {{"\xE2\x8C\x82", 0}}, {127}},
      {"euro has no byte",
       {{"a\xE2\x82\xAC"
         "b",
         0}},
       {'a', 'b'}},
      {"emoji has no byte",
       {{"\xF0\x9F\x98\x80"
         "c",
         0}},
       {'c'}},
      {"glyph of a control code is not a key",
       {{"\xE2\x98\xBA"
         "d",
         0}},
       {'d'}},
      {"overlong slash",
       {{"\xC0\xAF\xE0\x80\xAF"
         "e",
         0}},
       {'e'}},
      {"surrogate",
       {{"\xED\xA0\x80"
         "f",
         0}},
       {'f'}},
      {"beyond U+10FFFF",
       {{"\xF4\x90\x80\x80"
         "g",
         0}},
       {'g'}},
      {"stray continuation",
       {{"\xA9"
         "h",
         0}},
       {'h'}},
      {"C1 CSI byte is not UTF-8",
       {{"\x9B"
         "A",
         0}},
       {'A'}},
      {"cut sequence restarts",
       {{"\xC3"
         "i",
         0}},
       {'i'}},
      {"cut by escape",
       {{"\xC3\x1b[A"
         "j",
         0}},
       {'j'}},
      {"UTF-8 split over reads", {{"\xE2\x95", 0}, {"\x90", 5}}, {205}},
      {"sequence split over reads", {{"\x1b", 0}, {"[A", 20}, {"l", 21}}, {'l'}},
      {"SS3 split over reads", {{"\x1bO", 0}, {"Q", 30}}, {}},
      // The keypad in application mode gives the keys of its characters.
      {"keypad digits",
       {{"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy", 0}},
       {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
      {"keypad enter", {{"\x1bOM", 0}}, {13}},
      {"keypad operators",
       {{"\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX", 0}},
       {'*', '+', ',', '-', '.', '/', '='}},
      {"keypad key split over reads", {{"\x1bO", 0}, {"s", 30}}, {'3'}},
      {"keypad key with a modifier dropped", {{"\x1bO5q4", 0}}, {'4'}},
      {"SS3 cut by a control byte", {{"\x1bO\r", 0}}, {13}},
      {"CSI final of a keypad letter is no keypad key", {{"\x1b[q\x1b[M5", 0}}, {'5'}},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(Decode(c.Chunks, 10), c.Keys) << c.Name;
  }
}

struct SetCase {
  const char* Name;
  Codeset Set;
  std::string Bytes;
  std::vector<int> Keys;
};

// A terminal of one byte a character sends its letters as single bytes: in
// Latin-1 é is 0xE9 and stores 130, as the UTF-8 é does. Bytes that are no
// character of the set (0x80-0x9F; everything from 0x80 in ASCII) and
// characters the code page lacks are dropped, as extended keys are; keys
// and sequences of ASCII decode as in UTF-8.
TEST(KeyDecoder, OneByteSetsGiveTheirCharacters) {
  const SetCase cases[] = {
      {"Latin-1 e acute", Codeset::Latin1, "\xE9", {130}},
      {"Latin-1 letters and signs",
       Codeset::Latin1,
       "\xC7\xFC\xF1\xD1\xC4\xDF\xFF\xA3\xBD\xBC\xB5\xB1\xA0",
       {128, 129, 164, 165, 142, 225, 152, 156, 171, 172, 230, 241, 255}},
      {"Latin-1 signs the code page lacks",
       Codeset::Latin1,
       "a\xA4\xA9\xAE\xD7\xC3"
       "b",
       {'a', 'b'}},
      {"Latin-1 8-bit control codes dropped",
       Codeset::Latin1,
       "\x80\x85\x90\x9C\x9D\x9F"
       "c",
       {'c'}},
      {"Latin-1 UTF-8 bytes are two characters", Codeset::Latin1, "\xC3\xA9", {}},
      {"Latin-1 ASCII and keys as ever",
       Codeset::Latin1,
       "x\r\x7f\x01\x1b[A\x1bOq",
       {'x', 13, 8, 1, '1'}},
      {"Latin-1 escape then a letter", Codeset::Latin1, "\x1b\xE9", {27, 130}},
      {"Latin-9 e acute", Codeset::Latin9, "\xE9", {130}},
      {"Latin-9 has oe where Latin-1 has one half",
       Codeset::Latin9,
       "\xBD\xBC\xA4"
       "d",
       {'d'}},
      {"ASCII drops every byte from 0x80",
       Codeset::Ascii,
       "\xE9\xC3\xA9\x85"
       "A\xFF"
       "e",
       {'A', 'e'}},
      {"ASCII keys as ever", Codeset::Ascii, "f\r\x1b[B\x1bOM", {'f', 13, 13}},
  };
  for (const SetCase& c : cases) {
    EXPECT_EQ(Decode({{c.Bytes, 0}}, 10, c.Set), c.Keys) << c.Name;
  }
}

// A terminal that sends 8-bit controls writes CSI and SS3 as one byte
// (0x9B, 0x8F) in a one-byte set, and as those code points in UTF-8: the
// sequence they begin is read to its end as the 7-bit one is, so neither
// its parameters nor its final byte are typed.
TEST(KeyDecoder, EightBitIntroducersBeginTheirSequences) {
  const std::string csi = "\x9B";  // one byte a character
  const std::string ss3 = "\x8F";
  const std::string csiUtf8 = "\xC2\x9B";  // U+009B
  const std::string ss3Utf8 = "\xC2\x8F";
  const struct {
    const char* Name;
    Codeset Set;
    std::vector<Chunk> Chunks;
    std::vector<int> Keys;
  } cases[] = {
      {"Latin-1 arrow", Codeset::Latin1, {{csi + "Ax", 0}}, {'x'}},
      {"Latin-1 CSI with parameters", Codeset::Latin1, {{csi + "1;5Cz", 0}}, {'z'}},
      {"Latin-1 function key", Codeset::Latin1, {{csi + "15~k", 0}}, {'k'}},
      {"Latin-1 CSI cut by a control byte", Codeset::Latin1, {{csi + "12\r", 0}}, {13}},
      {"Latin-1 keypad digit", Codeset::Latin1, {{ss3 + "q", 0}}, {'1'}},
      {"Latin-1 SS3 function key", Codeset::Latin1, {{ss3 + "Py", 0}}, {'y'}},
      {"Latin-9 arrow", Codeset::Latin9, {{csi + "Bw", 0}}, {'w'}},
      {"ASCII erase sequence", Codeset::Ascii, {{csi + "2Je", 0}}, {'e'}},
      {"ASCII introducer split over reads", Codeset::Ascii, {{csi, 0}, {"3~v", 9}}, {'v'}},
      {"UTF-8 arrow", Codeset::Utf8, {{csiUtf8 + "Ax", 0}}, {'x'}},
      {"UTF-8 keypad digit", Codeset::Utf8, {{ss3Utf8 + "s", 0}}, {'3'}},
      {"UTF-8 introducer split over reads",
       Codeset::Utf8,
       {{"\xC2", 0}, {"\x9B" + std::string("1"), 1}, {"~a", 2}},
       {'a'}},
      {"UTF-8 other C1 code points dropped alone",
       Codeset::Utf8,
       {{"\xC2\x85" + std::string("b"), 0}},
       {'b'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.Chunks, 10, c.Set), c.Keys) << c.Name;
  }
}

TEST(KeyDecoder, LoneEscapeBecomesTheEscKeyAfterFiftyMilliseconds) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 1000);
  EXPECT_EQ(decoder.Deadline(), 1050);
  decoder.Tick(1049);
  EXPECT_FALSE(decoder.TakeKey().has_value());
  decoder.Tick(1050);
  EXPECT_EQ(decoder.TakeKey(), 27);
  EXPECT_FALSE(decoder.Deadline().has_value());
  EXPECT_FALSE(decoder.TakeKey().has_value());
}

TEST(KeyDecoder, WhatFollowsTheTimeoutIsAKeyOfItsOwn) {
  // Nothing waiting 49 ms after the ESC: "[A" still makes an arrow. Nothing
  // waiting 50 ms after: the ESC was Esc.
  EXPECT_EQ(Decode({{"\x1b", 0}, {"", 49}, {"[A", 55}}, 60), (std::vector<int>{}));
  EXPECT_EQ(Decode({{"\x1b", 0}, {"", 50}, {"[A", 55}}, 60), (std::vector<int>{27, '[', 'A'}));
  // A second ESC waits its own 50 ms.
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  decoder.Feed("\x1b", 30);
  EXPECT_EQ(decoder.TakeKey(), 27);
  EXPECT_EQ(decoder.Deadline(), 80);
  decoder.Tick(79);
  EXPECT_FALSE(decoder.TakeKey().has_value());
  decoder.Tick(80);
  EXPECT_EQ(decoder.TakeKey(), 27);
}

// Bytes that were waiting when the program came to read them belong to the
// key before, however late they are read: a busy moment or a slow link
// must not split an arrow into Esc (erase the line) and "[A" (typed).
TEST(KeyDecoder, BytesAlreadyWaitingJoinTheEscWhateverTheTime) {
  EXPECT_EQ(Decode({{"\x1b", 0}, {"[A", 500}}, 510), (std::vector<int>{}));
  EXPECT_EQ(Decode({{"\x1b", 0}, {"O", 300}, {"q", 900}}, 910), (std::vector<int>{'1'}));
  EXPECT_EQ(Decode({{"\x1b", 0}, {"x", 200}}, 210), (std::vector<int>{27, 'x'}));
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  decoder.Feed("[A", 400);
  EXPECT_FALSE(decoder.TakeKey().has_value());
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, NoDeadlineWithoutAPendingEscape) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\x1b[", 0);  // inside a sequence: nothing to time out
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\xC3", 0);
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, ResetDropsKeysAndUnfinishedBytes) {
  KeyDecoder decoder;
  decoder.Feed("abc\x1b", 0);
  decoder.Reset();
  EXPECT_FALSE(decoder.TakeKey().has_value());
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\xC3", 0);
  decoder.Reset();
  decoder.Feed(
      "\xA9"
      "z",
      0);  // the continuation no longer belongs to anything
  EXPECT_EQ(decoder.TakeKey(), 'z');
  EXPECT_FALSE(decoder.TakeKey().has_value());
}

TEST(KeyDecoder, LongPasteKeepsEveryKeyInOrder) {
  std::string paste;
  for (int i = 0; i < 10000; ++i) paste += static_cast<char>('a' + i % 26);
  KeyDecoder decoder;
  decoder.Feed(paste, 0);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(decoder.TakeKey(), 'a' + i % 26) << i;
  }
  EXPECT_FALSE(decoder.TakeKey().has_value());
}

// The keys a list is moved through come as extended keys in every form a
// terminal sends them, in order with the characters around them; modified
// forms, other function keys and private sequences give none. TakeKey, as
// line input, still passes over them.
TEST(KeyDecoder, ListKeysComeAsExtendedKeys) {
  using namespace extended_key;
  struct Case {
    const char* Name;
    std::string Bytes;
    Codeset Set;
    std::vector<DecodedKey> Keys;
  };
  const DecodedKey a{false, 'a'};
  const Case cases[] = {
      {"CSI arrows", "\x1b[Aa\x1b[B", Codeset::Utf8, {{true, Up}, a, {true, Down}}},
      {"SS3 arrows", "\x1bOA\x1bOB", Codeset::Utf8, {{true, Up}, {true, Down}}},
      {"xterm home end",
       "\x1b[H\x1b[F\x1bOH\x1bOF",
       Codeset::Utf8,
       {{true, Home}, {true, End}, {true, Home}, {true, End}}},
      {"VT editing keys",
       "\x1b[1~\x1b[4~\x1b[5~\x1b[6~",
       Codeset::Utf8,
       {{true, Home}, {true, End}, {true, PageUp}, {true, PageDown}}},
      {"rxvt home end", "\x1b[7~\x1b[8~", Codeset::Utf8, {{true, Home}, {true, End}}},
      {"8-bit CSI in Latin-1",
       "\x9b"
       "5~\x8f"
       "A",
       Codeset::Latin1,
       {{true, PageUp}, {true, Up}}},
      {"8-bit CSI in UTF-8",
       "\xC2\x9b"
       "6~",
       Codeset::Utf8,
       {{true, PageDown}}},
      {"modified arrow is none", "\x1b[1;5Aa", Codeset::Utf8, {a}},
      {"shifted rxvt key is none", "\x1b[5$a", Codeset::Utf8, {a}},
      {"other function key is none", "\x1b[15~\x1b[2~a", Codeset::Utf8, {a}},
      {"private sequence is none", "\x1b[?5~\x1b[>1Aa", Codeset::Utf8, {a}},
      {"right and left are none", "\x1b[C\x1b[Da", Codeset::Utf8, {a}},
      {"keypad digits stay keys", "\x1bOq", Codeset::Utf8, {{false, '1'}}},
      {"one key's number not kept for the next",
       "\x1b[5~\x1bOF\x1b[6;2~\x1b[B",
       Codeset::Utf8,
       {{true, PageUp}, {true, End}, {true, Down}}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder(c.Set);
    decoder.Feed(c.Bytes, 0);
    std::vector<DecodedKey> keys;
    while (const auto key = decoder.TakeAnyKey()) keys.push_back(*key);
    EXPECT_EQ(keys, c.Keys) << c.Name;

    KeyDecoder lineInput(c.Set);
    lineInput.Feed(c.Bytes, 0);
    std::vector<int> plain;
    while (const auto key = lineInput.TakeKey()) plain.push_back(*key);
    std::vector<int> wanted;
    for (const DecodedKey& key : c.Keys) {
      if (!key.Extended) wanted.push_back(key.Code);
    }
    EXPECT_EQ(plain, wanted) << c.Name;
  }
}

}  // namespace
}  // namespace console
