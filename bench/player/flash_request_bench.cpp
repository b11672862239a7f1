// A Flash request answered by the main form (ProcessLoadExternalResource:
// the URL language, the key, FindKey on "idx", the Flash variables and the
// copy of the BLOB into the host's stream) beside FindKey and the BLOB read
// of the same entry into a memory stream, for entries of 4 KiB and 1 MiB in
// an enciphered container with ZLIB-compressed BLOBs. Target: 1.1x at
// 1 MiB; the 4 KiB figure records the cost per request. On 2026-12-16
// (release preset, medians of 5, a loaded 8-core machine): 1 MiB 4.52 ms
// beside 4.47 ms, 1.01x; 4 KiB 35 us per request beside 33 us, 1.07x.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/player/bench_content.h"
#include "platform/rtl/text.h"
#include "player/flash_url_language.h"
#include "player/form_main.h"
#include "player/vlr_db_utils.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tools/make-container/container_maker.h"

namespace {

constexpr size_t kSmall = 4 * 1024;
constexpr size_t kLarge = 1024 * 1024;

// The engine, a container with the two entries (and others around them),
// and a main form holding it open as start-up leaves it.
class TFixture {
 public:
  TFixture() {
    char folder[] = "/tmp/vlr_player_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    FFolder = folder;
    std::filesystem::create_directories(FFolder + "/files/menu");
    for (uint32_t i = 0; i < 200; ++i) {
      Write("files/menu/page" + std::to_string(i) + ".swf", player_bench::HalfCompressibleContent(kSmall, i));
    }
    Write("files/menu/small.swf", player_bench::HalfCompressibleContent(kSmall, 7001));
    Write("files/menu/large.swf", player_bench::HalfCompressibleContent(kLarge, 7002));
    Write("config.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default><StartFile>menu/small.swf"
                        "</StartFile><UseAlwaysRelative>false</UseAlwaysRelative></Default></Brisquet>\n");
    TContainerRequest request;
    request.Folder = Utf8ToWide(FFolder + "/files");
    request.Container = Utf8ToWide(FFolder + "/bench.qxeswf");
    request.ConfigFile = Utf8ToWide(FFolder + "/config.xml");
    if (!MakeContainer(request).empty()) throw std::runtime_error("no container");
    Form.oTolbeckConfig = std::make_unique<TTolbeckConfig>();
    Form.slPath = std::make_unique<TStringList>();
    if (!OpenContainer(request.Container, Form.vlrdb, Form.vlrtbl, *Form.oTolbeckConfig, false, false, true, 1)) {
      throw std::runtime_error("the container does not open");
    }
    Form.vlrtbl->SetIndexName(u"idx");
  }
  ~TFixture() {
    CloseDatabaseAndTable(Form.vlrdb, Form.vlrtbl);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  vlr::components_test::TEngineScope Engine;
  TFormMain Form;

 private:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(FFolder + "/" + name, std::ios::binary) << bytes;
  }
  std::string FFolder;
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void BM_FlashRequest(benchmark::State& state) {
  TFixture& fixture = Fixture();
  const bool large = state.range(0) == 1;
  const WideString url = large ? u"menu/large.swf?x=1" : u"menu/small.swf?x=1";
  const WideString key = large ? u"menu\\large.swf" : u"menu\\small.swf";
  const size_t size = large ? kLarge : kSmall;
  TMemoryStream served, read;
  vlr::bench::RunPair(
      state, static_cast<int64_t>(size),
      [&] {
        served.SetSize(0);
        fixture.Form.ProcessLoadExternalResource(kSourceControlEvent, url, served);
        if (served.Size() != static_cast<int64_t>(size)) state.SkipWithError("the request served other bytes");
      },
      [&] {
        read.SetSize(0);
        vlr::TVLRTable& table = *fixture.Form.vlrtbl;
        if (!table.FindKey({Variant(key)})) state.SkipWithError("no entry");
        vlr::TVLRBlobStream blob(table.FieldByName(u"Val"), bmRead);
        read.CopyFrom(blob, 0);
      });
}
BENCHMARK(BM_FlashRequest)->Arg(0)->Arg(1)->ArgName("large")->Unit(benchmark::kMicrosecond);

}  // namespace
