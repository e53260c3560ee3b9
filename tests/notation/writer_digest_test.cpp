// The writers' bytes over generated texts, well-formed and broken, pinned by one digest per
// conversion. The digests were taken before the writers' hot paths were reworked for speed:
// a rework that changes a single byte, or an error, of any of these outputs fails here.
// A change of the generator changes them too; take them again only from a writer known good.
// The format digest was taken again when stray stretches of headers (a hyphen in a name, the
// bytes of a non-ASCII name, and such bytes in data read where names are read) came to be
// written joined, as they stood.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "notation/conversions.h"
#include "support/kelv_text_generator.h"

namespace kelv {
namespace {

using Conversion = Result<std::pmr::string> (*)(std::string_view, std::pmr::memory_resource*);

// FNV-1a over the bytes.
void mix(std::uint64_t& digest, std::string_view bytes) {
  for (unsigned char byte : bytes) {
    digest ^= byte;
    digest *= 0x100000001b3u;
  }
}

std::uint64_t digest_over_generated_texts(Conversion conversion) {
  std::uint64_t digest = 0xcbf29ce484222325u;
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    testing::Generator generator(seed, seed % 2 == 0);
    std::string text = seed % 3 == 0 ? generator.text() : generator.document();
    auto result = conversion(text, std::pmr::get_default_resource());
    mix(digest, result.ok() ? std::string_view(*result) : error_name(result.error()));
    mix(digest, "\x1f");  // between outputs, so that bytes cannot move from one to the next
  }
  return digest;
}

TEST(WriterDigest, GeneratedTextsGiveThePinnedBytes) {
  struct Case {
    const char* name;
    Conversion conversion;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"to_json", to_json, 11314751242286864012u},
      {"format", format, 11639572565207189239u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digest_over_generated_texts(c.conversion), c.digest) << c.name;
  }
}

}  // namespace
}  // namespace kelv
