#include "console/codeset.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace console {
namespace {

struct NamedCase {
  const char* Name;
  Codeset Expected;
};

// As nl_langinfo(CODESET) spells them, and as locale names write them.
TEST(Codeset, NamesOfTheSets) {
  const NamedCase cases[] = {
      {"UTF-8", Codeset::Utf8},
      {"utf8", Codeset::Utf8},
      {"UTF8", Codeset::Utf8},
      {"ISO-8859-1", Codeset::Latin1},
      {"iso88591", Codeset::Latin1},
      {"ISO_8859-1", Codeset::Latin1},
      {"ISO-8859-15", Codeset::Latin9},
      {"iso885915", Codeset::Latin9},
      {"ANSI_X3.4-1968", Codeset::Ascii},
      {"ISO-8859-2", Codeset::Ascii},
      {"KOI8-R", Codeset::Ascii},
      {"EUC-JP", Codeset::Ascii},
      {"", Codeset::Ascii},
      {"UTF-16", Codeset::Ascii},
  };
  for (const NamedCase& c : cases) EXPECT_EQ(CodesetNamed(c.Name), c.Expected) << c.Name;
}

// What a locale the system lacks says by its name alone.
TEST(Codeset, LocaleNamesSayTheirSet) {
  const NamedCase cases[] = {
      {"en_US.UTF-8", Codeset::Utf8},
      {"C.UTF-8", Codeset::Utf8},
      {"de_DE.utf8@euro", Codeset::Utf8},
      {"UTF-8", Codeset::Utf8},  // a bare codeset, as some clients send
      {"fr_FR.ISO-8859-1", Codeset::Latin1},
      {"fr_FR.ISO-8859-15@euro", Codeset::Latin9},
      {"fr_FR", Codeset::Ascii},  // says no set: none is guessed
      {"de_DE@euro", Codeset::Ascii},
      {"ru_RU.KOI8-R", Codeset::Ascii},
      {"C", Codeset::Ascii},
      {"", Codeset::Ascii},
  };
  for (const NamedCase& c : cases) EXPECT_EQ(CodesetOfLocaleName(c.Name), c.Expected) << c.Name;
}

// Every byte: printable ASCII is itself everywhere; in Latin-1 and Latin-9
// 0xA0-0xFF are characters too (Latin-1 the code points of the same
// number); control codes, DEL and 0x80-0x9F never are; ASCII and UTF-8 have
// no character of one byte from 0x80.
TEST(Codeset, EveryByteIsACharacterOnlyWhereTheSetHasOne) {
  for (const Codeset codeset : {Codeset::Utf8, Codeset::Latin1, Codeset::Latin9, Codeset::Ascii}) {
    const bool oneByte = codeset == Codeset::Latin1 || codeset == Codeset::Latin9;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const std::optional<char32_t> character = CharacterOf(codeset, byte);
      const bool expected = (b >= 0x20 && b <= 0x7E) || (oneByte && b >= 0xA0);
      ASSERT_EQ(character.has_value(), expected) << "set " << int(codeset) << " byte " << b;
      if (!character) continue;
      if (b < 0x80 || codeset == Codeset::Latin1) {
        EXPECT_EQ(*character, char32_t(b)) << b;
      }
      // And back.
      EXPECT_EQ(ByteOf(codeset, *character), byte) << "set " << int(codeset) << " byte " << b;
    }
  }
}

// Latin-9 is Latin-1 with eight other characters: the euro, Š š Ž ž Œ œ Ÿ
// in place of ¤ ¦ ¨ ´ ¸ ¼ ½ ¾, which it lacks.
TEST(Codeset, Latin9HasItsOwnEightCharacters) {
  struct Swap {
    std::uint8_t Byte;
    char32_t Latin9;
  };
  const Swap swaps[] = {{0xA4, U'\u20AC'}, {0xA6, U'\u0160'}, {0xA8, U'\u0161'}, {0xB4, U'\u017D'},
                        {0xB8, U'\u017E'}, {0xBC, U'\u0152'}, {0xBD, U'\u0153'}, {0xBE, U'\u0178'}};
  for (const Swap& swap : swaps) {
    EXPECT_EQ(CharacterOf(Codeset::Latin9, swap.Byte), swap.Latin9) << int(swap.Byte);
    EXPECT_EQ(ByteOf(Codeset::Latin9, swap.Latin9), swap.Byte) << int(swap.Byte);
    EXPECT_EQ(ByteOf(Codeset::Latin9, char32_t(swap.Byte)), std::nullopt) << int(swap.Byte);
    EXPECT_EQ(ByteOf(Codeset::Latin1, swap.Latin9), std::nullopt) << int(swap.Byte);
  }
  EXPECT_EQ(ByteOf(Codeset::Latin9, U'\u00E9'), 0xE9);  // é stays
}

TEST(Codeset, CharactersBeyondTheSetHaveNoByte) {
  for (const char32_t c : {U'\u0080', U'\u009B', U'\u0100', U'\u2550', U'\u263A', U'\u007F',
                           U'\u0000', U'\u001B', U'\U0001F600'}) {
    EXPECT_EQ(ByteOf(Codeset::Latin1, c), std::nullopt) << static_cast<long>(c);
    EXPECT_EQ(ByteOf(Codeset::Ascii, c), std::nullopt) << static_cast<long>(c);
  }
  EXPECT_EQ(ByteOf(Codeset::Ascii, U'\u00E9'), std::nullopt);
}

// The locale the character type comes from: LC_ALL, else LC_CTYPE, else
// LANG, an empty one not counting. These names say their set, so the
// outcome holds whatever locales this machine has; one that names none
// ("C") is the C locale's own ASCII. Run in a child, so that the test
// program keeps its environment and locale.
TEST(Codeset, LocaleCodesetTakesTheVariablesInTheirOrder) {
  struct Case {
    const char* All;
    const char* Ctype;
    const char* Lang;
    Codeset Expected;
  };
  const Case cases[] = {
      {"fr_FR.ISO-8859-1", "en_US.UTF-8", "en_US.UTF-8", Codeset::Latin1},
      {"", "xx_YY.UTF-8", "fr_FR.ISO-8859-15", Codeset::Utf8},
      {nullptr, nullptr, "de_DE.ISO-8859-15@euro", Codeset::Latin9},
      {nullptr, nullptr, "UTF-8", Codeset::Utf8},
      {"C", "en_US.UTF-8", nullptr, Codeset::Ascii},
      {nullptr, nullptr, nullptr, Codeset::Ascii},
  };
  for (const Case& c : cases) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
          ::unsetenv(name);
        } else {
          ::setenv(name, value, 1);
        }
      };
      set("LC_ALL", c.All);
      set("LC_CTYPE", c.Ctype);
      set("LANG", c.Lang);
      ::_exit(static_cast<int>(LocaleCodeset()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.Expected))
        << (c.All ? c.All : "-") << " " << (c.Ctype ? c.Ctype : "-") << " "
        << (c.Lang ? c.Lang : "-");
  }
}

}  // namespace
}  // namespace console
