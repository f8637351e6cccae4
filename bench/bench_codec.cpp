// The CP932 decoding of the names against glibc's iconv that it replaced, in the same run: all
// 244 names of a save (eight and sixteen bytes of two-byte Japanese with a few ASCII letters and
// control bytes), decoded one field at a time as the lists and the dump decode them.
#include "cp932iconv.h"
#include "ratio.h"
#include "rtl/codec.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> Names()
{
    const std::string pieces[] = {"\x8C\x52", "\x95\x5C", "\x87\x57", "\x82\xA0",
                                  "AB",       "\xB1",     "\x88\x9F", "\xED\x40"};
    std::vector<std::string> names;
    for (size_t i = 0; i < 244; ++i) {
        std::string name;
        for (size_t k = 0; name.size() < (i < 42 ? 8u : 16u) - 1; ++k)
            name += pieces[(i * 3 + k * 5) % std::size(pieces)];
        names.push_back(name);
    }
    return names;
}

template <std::string (*Decode)(const std::string&)>
void BM_Decode(benchmark::State& state)
{
    const std::vector<std::string> names = Names();
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(Decode(name));
}

std::string Table(const std::string& bytes) { return DecodeCP932(bytes); }

BENCHMARK_TEMPLATE(BM_Decode, Table)->Name("BM_TableDecode");
BENCHMARK_TEMPLATE(BM_Decode, IconvDecodeCP932)->Name("BM_IconvDecode");

} // namespace

int main(int argc, char** argv)
{
    return benchratio::RunWithRatios(
        argc, argv, {{"table / iconv, the names of one save", "BM_TableDecode", "BM_IconvDecode"}});
}
