// Writes the stand-in firmware images that the loader embeds when the real
// camera firmware is not at hand:
//   d504, d505  DSP code as "T" records: the letter T, a two-digit line number
//               in hexadecimal and 130 further hexadecimal digits, 108 lines;
//   s504, s505  CPU code as Motorola S-records: S1 records of 16 data bytes
//               from address 0000, then one S9 record.
// Lines end in CR LF.  The contents are deterministic pseudo-random bytes,
// seeded by the version, so the two versions differ everywhere.  The first
// CPU record carries an identification block: "QVFW", the version number
// times 100 (big-endian 16 bits) and the text "STAND-IN".
//
// Usage: MakeStandinFirmware <output folder>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Version {
  const char* suffix;
  uint16_t number;  // version x 100
  int cpuRecords;
};

constexpr Version kVersions[] = {{"504", 504, 796}, {"505", 505, 812}};
constexpr int kDspLines = 108;
constexpr int kDspDataBytes = 65;  // 130 digits after the line number

class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ >> 11);
  }

 private:
  uint32_t state_;
};

void AppendHex(std::string& out, uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

std::string SRecord(char type, uint16_t address, const std::vector<uint8_t>& data) {
  const uint8_t count = static_cast<uint8_t>(data.size() + 3);
  std::string line = "S";
  line += type;
  uint32_t sum = count + (address >> 8) + (address & 0xFF);
  AppendHex(line, count);
  AppendHex(line, static_cast<uint8_t>(address >> 8));
  AppendHex(line, static_cast<uint8_t>(address & 0xFF));
  for (uint8_t b : data) {
    AppendHex(line, b);
    sum += b;
  }
  AppendHex(line, static_cast<uint8_t>(~sum & 0xFF));
  return line + "\r\n";
}

std::string DspImage(const Version& v) {
  Random rnd(v.number);
  std::string out;
  for (int n = 0; n < kDspLines; ++n) {
    out += 'T';
    AppendHex(out, static_cast<uint8_t>(n));
    for (int i = 0; i < kDspDataBytes; ++i) AppendHex(out, rnd.Next());
    out += "\r\n";
  }
  return out;
}

std::string CpuImage(const Version& v) {
  Random rnd(v.number + 0x5000u);
  std::string out;
  for (int r = 0; r < v.cpuRecords; ++r) {
    std::vector<uint8_t> data(16);
    if (r == 0) {
      const std::string id = "QVFW";
      const std::string tag = "STAND-IN";
      data.assign(id.begin(), id.end());
      data.push_back(static_cast<uint8_t>(v.number >> 8));
      data.push_back(static_cast<uint8_t>(v.number & 0xFF));
      data.insert(data.end(), tag.begin(), tag.end());
      data.resize(16, 0);
    } else {
      for (auto& b : data) b = rnd.Next();
    }
    out += SRecord('1', static_cast<uint16_t>(r * 16), data);
  }
  out += SRecord('9', 0, {});
  return out;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) {
    std::cerr << "cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  for (const Version& v : kVersions) {
    if (!WriteFile(dir + "/d" + v.suffix, DspImage(v))) return 1;
    if (!WriteFile(dir + "/s" + v.suffix, CpuImage(v))) return 1;
  }
  return 0;
}
