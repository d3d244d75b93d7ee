// Checks the percentage against 128-bit arithmetic for arbitrary positions
// and lengths, and the layout of the rows built from it for any name.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/shown_name.h"
#include "report/console_image_report.h"
#include "rom/log_check.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortling;
  if (size < 16) return 0;
  std::uint64_t position, length;
  std::memcpy(&position, data, 8);
  std::memcpy(&length, data + 8, 8);
  std::string field(reinterpret_cast<const char*>(data + 16), size - 16);
  if (length == 0) return 0;
  position %= length;

  int n = permille(position, length);
  auto exact = static_cast<unsigned __int128>(position) * 1000 / length;
  require(n == static_cast<int>(exact));

  std::string percent = formatPercent(n);
  require(percent.size() == 5);
  require(percent[3] == '.' && percent[4] == static_cast<char>('0' + n % 10));
  std::string whole = percent.substr(0, 3);
  require(std::stoi(whole) == n / 10);
  require(whole.back() != ' ');

  std::string row = progressRow(field, n);
  require(row == "\x1e" + std::string(ShownName(field).text()) + "\t: Flipping ROM Back... " +
                     percent + "%");
  require(finalRow(field) ==
          "\x1e" + std::string(ShownName(field).text()) + "\t: Flipping ROM Back... 100.0%");
  // Whatever the name, the row's only control codes are its cursor-up code
  // and its TAB, and it holds no C1 control.
  int controls = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    auto byte = static_cast<unsigned char>(row[i]);
    if (byte < 0x20 || byte == 0x7f) ++controls;
    if (byte == 0xc2 && i + 1 < row.size()) {
      auto next = static_cast<unsigned char>(row[i + 1]);
      require(next < 0x80 || next > 0x9f);
    }
  }
  require(controls == 2 && row[0] == '\x1e');
  require(logLine(field) == field + "\t: ROM Flipped Back\r\n");
  return 0;
}
