// Archives past what 32-bit zip fields hold: entries of 4 GiB and more, local headers past
// 4 GiB, and sizes declared far beyond the archive. The archives are written here, their
// large data as holes, so that gigabytes cost no disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/unzip/UnzipToFolder.h"
#include "tests/net/UnzipFixture.h"
#include "tests/support/TempDir.h"

namespace zid {
namespace {

using test::UnzipItem;

const uint64_t kGiB = uint64_t{1} << 30;
// Python's zipfile puts a value in the zip64 field from here on; 0xFFFFFFFF then stands for
// it in the 32-bit field.
const uint64_t kZip64From = 0x80000000u;

// The CRC-32 of |length| zero bytes, without reading them: a 1 MiB block's, combined.
uLong crcOfZeros(uint64_t length) {
  static const std::vector<Bytef> kBlock(1 << 20, 0);
  const uLong block = crc32_z(0, kBlock.data(), kBlock.size());
  uLong crc = crc32_z(0, nullptr, 0);
  for (; length >= kBlock.size(); length -= kBlock.size()) {
    crc = crc32_combine(crc, block, static_cast<z_off_t>(kBlock.size()));
  }
  return crc32_combine(crc, crc32_z(0, kBlock.data(), length), static_cast<z_off_t>(length));
}

// A zip of stored entries written straight into a file, the way Python's zipfile writes
// large ones: each value from 2 GiB on goes into the zip64 field, in both headers, and the
// archive ends with zip64 end records. An entry's data is given bytes followed by zeros that
// are a hole in the file.
class SparseZip {
 public:
  explicit SparseZip(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  ~SparseZip() {
    if (fd_ >= 0) close(fd_);
  }
  SparseZip(const SparseZip&) = delete;
  SparseZip& operator=(const SparseZip&) = delete;

  // Adds |name| holding |data| and |zeros| zero bytes after it. Both headers declare
  // |declared| bytes (0: as many as there are).
  void add(const std::string& name, const std::string& data, uint64_t zeros = 0,
           uint64_t declared = 0) {
    const uint64_t size = data.size() + zeros;
    Entry entry = {name, declared > 0 ? declared : size, 0, at_};
    entry.crc = crc32_combine(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()),
                              crcOfZeros(zeros), static_cast<z_off_t>(zeros));
    std::string header;
    put32(&header, 0x04034b50);
    const std::string zip64 = zip64Field({entry.size, entry.size});
    putCommon(&header, entry, zip64.size());
    header += name + zip64 + data;
    write(header);
    at_ += zeros;
    entries_.push_back(entry);
  }

  // Writes the directory and the end records; false when a write failed.
  bool finish() {
    const uint64_t directory = at_;
    for (const Entry& entry : entries_) {
      std::string record;
      put32(&record, 0x02014b50);
      put16(&record, 3 << 8 | 45);
      const std::string zip64 = zip64Field({entry.size, entry.size, entry.local});
      putCommon(&record, entry, zip64.size());
      put16(&record, 0);  // comment length
      put32(&record, 0);  // disk number, internal attributes
      put32(&record, 0100644u << 16);
      put32(&record, field32(entry.local));
      record += entry.name + zip64;
      write(record);
    }
    const uint64_t zip64End = at_;
    std::string end;
    put32(&end, 0x06064b50);
    put64(&end, 44);
    put16(&end, 3 << 8 | 45);
    put16(&end, 45);
    put64(&end, 0);  // this disk, the directory's disk
    put64(&end, entries_.size());
    put64(&end, entries_.size());
    put64(&end, zip64End - directory);
    put64(&end, directory);
    put32(&end, 0x07064b50);
    put32(&end, 0);
    put64(&end, zip64End);
    put32(&end, 1);
    put32(&end, 0x06054b50);
    put32(&end, 0);
    put32(&end, 0xffffffffu);  // entries: in the zip64 record
    put64(&end, 0xffffffffffffffffu);
    put16(&end, 0);
    write(end);
    return ok_ && fd_ >= 0;
  }

 private:
  struct Entry {
    std::string name;
    uint64_t size;
    uLong crc;
    uint64_t local;
  };

  static uint32_t field32(uint64_t value) {
    return value >= kZip64From ? 0xffffffffu : static_cast<uint32_t>(value);
  }
  // The zip64 extra field holding those of |values| that their 32-bit field cannot.
  static std::string zip64Field(const std::vector<uint64_t>& values) {
    std::string held;
    for (uint64_t value : values) {
      if (value >= kZip64From) put64(&held, value);
    }
    if (held.empty()) return held;
    std::string field;
    put16(&field, 1);
    put16(&field, static_cast<unsigned>(held.size()));
    return field + held;
  }
  // From the method to the extra field's length, alike in both headers.
  static void putCommon(std::string* out, const Entry& entry, size_t extraBytes) {
    put16(out, 45);          // version needed
    put16(out, 0);           // flags
    put16(out, 0);           // stored
    put32(out, 0x50221883);  // 2020-01-02 03:04:06
    put32(out, static_cast<uint32_t>(entry.crc));
    put32(out, field32(entry.size));
    put32(out, field32(entry.size));
    put16(out, static_cast<unsigned>(entry.name.size()));
    put16(out, static_cast<unsigned>(extraBytes));
  }
  static void put16(std::string* out, unsigned v) {
    *out += static_cast<char>(v & 0xff);
    *out += static_cast<char>((v >> 8) & 0xff);
  }
  static void put32(std::string* out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
  }
  static void put64(std::string* out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
  }
  void write(const std::string& bytes) {
    ok_ = ok_ && pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at_)) ==
                     static_cast<ssize_t>(bytes.size());
    at_ += bytes.size();
  }

  int fd_;
  bool ok_ = true;
  uint64_t at_ = 0;
  std::vector<Entry> entries_;
};

// The bytes of |path| at |at|, |size| of them ("" when they cannot be read).
std::string bytesAt(const std::string& path, uint64_t at, size_t size) {
  std::string bytes(size, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read =
      fd >= 0 && pread(fd, &bytes[0], size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  if (fd >= 0) close(fd);
  return read ? bytes : std::string();
}

uint64_t sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

class UnzipLargeArchiveTest : public ::testing::TestWithParam<int>, protected test::ArchiveScratch {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  int unzipOnWorkers() {
    UnzipOptions options;
    options.workers = GetParam();
    return unzip(options);
  }
};

TEST_P(UnzipLargeArchiveTest, EntriesPastThe32BitLimitsAreExtracted) {
  // A 4.5 GiB entry, whose sizes are in its zip64 fields, and a small one whose local header
  // lies past 4.5 GiB.
  const std::string head = "the start of a large asset";
  const std::string past = "an item past 4 GiB";
  const uint64_t size = 4 * kGiB + kGiB / 2;
  {
    SparseZip zip(archive_);
    zip.add("big/large", head, size - head.size());
    zip.add("past", past);
    ASSERT_TRUE(zip.finish());
  }
  EXPECT_EQ(kUnzipOk, unzipOnWorkers());
  const std::vector<UnzipItem> expected = {{0, 2, 0, "big/large"}, {0, 2, 1, "past"}};
  EXPECT_EQ(expected, items_);
  EXPECT_EQ(past, test::readFile(dest_ + "/past"));
  const std::string large = dest_ + "/big/large";
  EXPECT_EQ(size, sizeOf(large));
  EXPECT_EQ(head, bytesAt(large, 0, head.size()));
  for (uint64_t at : {uint64_t{4096}, 4 * kGiB - 1, size - 3}) {
    EXPECT_EQ(std::string(3, '\0'), bytesAt(large, at, 3)) << at;
  }
  unlink(large.c_str());
}

TEST_P(UnzipLargeArchiveTest, SizesDeclaredPastTheArchiveEndAreDataErrors) {
  // The last entry, so that its data overlaps no other's: nothing but the directory follows
  // its header. Its CRC is that of no data, what a copy that copied nothing would find.
  for (const uint64_t declared : {UINT64_MAX, uint64_t{1} << 60, uint64_t{5} * kGiB}) {
    SCOPED_TRACE(declared);
    {
      SparseZip zip(archive_);
      zip.add("before", "a small item");
      zip.add("huge", "", 0, declared);
      ASSERT_TRUE(zip.finish());
    }
    EXPECT_EQ(kUnzipDataError, unzipOnWorkers());
    const std::vector<UnzipItem> expected = {{0, 2, 0, "before"}, {kUnzipDataError, 2, 1, "huge"}};
    EXPECT_EQ(expected, items_);
    EXPECT_FALSE(test::fileExists(dest_ + "/huge"));
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, UnzipLargeArchiveTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "On" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace zid
