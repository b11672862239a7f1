/*
 * Finds the version resource in a PE image and turns it into a TVersionInfo. The headers give the
 * section table and the resource directory's address; three directory levels (type, name,
 * language) then lead to a data entry, whose block is copied into memory and parsed as a tree of
 * nodes. Image access goes through TPeImage, which turns image addresses into file offsets and
 * checks reads against the image size. LoadHeaders must succeed before Offset can find anything,
 * since it fills the sections.
 */
#include "pe_version_reader.h"

#include <cstring>
#include <vector>

namespace {

// Layout constants of the PE format and of version resources.
constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kMaxVersionData = 1 << 20;
constexpr uint16_t kMaxSections = 96;

struct Section {
  uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

// Holds only a reference to the read function, so that function must outlive the object.
class TPeImage {
 public:
  TPeImage(const TReadAt& read_at, uint64_t size) : FReadAt(read_at), FSize(size) {}

  // The offset is tested first so that the subtraction cannot wrap, and the size is compared with
  // what remains instead of being added to the offset. The in-memory reader does no check of its
  // own and relies on this one.
  bool Read(uint64_t offset, void* buffer, size_t size) const {
    return offset <= FSize && size <= FSize - offset && FReadAt(offset, buffer, size);
  }
  template <typename T>
  bool Get(uint64_t offset, T& value) const {
    uint8_t bytes[sizeof(T)];
    if (!Read(offset, bytes, sizeof bytes)) return false;
    std::memcpy(&value, bytes, sizeof value);  // little-endian, as this machine
    return true;
  }

  bool LoadHeaders(uint32_t& resource_rva) {
    uint16_t dos_magic;
    uint32_t pe_offset, signature;
    if (!Get(0, dos_magic) || dos_magic != kDosMagic || !Get(0x3C, pe_offset)) return false;
    if (!Get(pe_offset, signature) || signature != kPeSignature) return false;
    const uint64_t coff = pe_offset + 4ull;
    uint16_t sections, optional_size, magic;
    if (!Get(coff + 2, sections) || !Get(coff + 16, optional_size) || sections > kMaxSections) return false;
    const uint64_t optional = coff + 20;
    if (!Get(optional, magic)) return false;
    // The two header kinds differ in the width of some fields, which moves the directory count.
    // With 8-byte directory entries after the 4-byte count, the resource entry lies at optional +
    // 112 for PE32 and optional + 128 for PE32+.
    uint64_t count_offset;
    if (magic == kPe32Magic) {
      count_offset = optional + 92;
    } else if (magic == kPe32PlusMagic) {
      count_offset = optional + 108;
    } else {
      return false;
    }
    uint32_t directories;
    if (!Get(count_offset, directories) || directories <= kResourceDirectoryIndex) return false;
    const uint64_t entry = count_offset + 4 + 8ull * kResourceDirectoryIndex;
    // A count above 2 is not enough: the entry must also lie inside the declared optional header,
    // because the section table starts right behind it.
    if (entry + 8 > optional + optional_size || !Get(entry, resource_rva)) return false;
    const uint64_t table = optional + optional_size;
    for (uint16_t i = 0; i < sections; ++i) {
      Section s;
      const uint64_t at = table + 40ull * i;
      if (!Get(at + 8, s.virtual_size) || !Get(at + 12, s.virtual_address) || !Get(at + 16, s.raw_size) ||
          !Get(at + 20, s.raw_offset)) {
        return false;
      }
      FSections.push_back(s);
    }
    // Address 0 means the image has no resource directory.
    return resource_rva != 0;
  }

  // File offset of an RVA whose `size` bytes lie in one section's raw data.
  bool Offset(uint32_t rva, uint32_t size, uint64_t& offset) const {
    for (const Section& s : FSections) {
      // The raw size bounds the match, not the virtual size, since memory beyond the raw data has
      // no bytes in the file. With a section at address 0x3000 and raw offset 0x1200, address
      // 0x3010 gives file offset 0x1210.
      const uint64_t span = s.raw_size;
      if (rva < s.virtual_address || rva - s.virtual_address >= span) continue;
      const uint64_t delta = rva - s.virtual_address;
      if (size > span - delta) return false;
      offset = s.raw_offset + delta;
      return true;
    }
    return false;
  }

 private:
  const TReadAt& FReadAt;
  uint64_t FSize;
  std::vector<Section> FSections;
};

// The entry with the given id (or the first entry when id is 0) of the
// resource directory at dir_offset (relative to the resource section).
bool FindEntry(const TPeImage& pe, uint32_t resource_rva, uint32_t dir_offset, uint32_t id, uint32_t& target) {
  uint64_t dir;
  if (!pe.Offset(resource_rva + dir_offset, 16, dir)) return false;
  uint16_t named, ids;
  if (!pe.Get(dir + 12, named) || !pe.Get(dir + 14, ids)) return false;
  const uint32_t count = static_cast<uint32_t>(named) + ids;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name, data;
    if (!pe.Get(dir + 16 + 8ull * i, name) || !pe.Get(dir + 20 + 8ull * i, data)) return false;
    // A set high bit in name marks an entry named by a string, which can match no numeric id. The
    // high bit of target is passed on as it is: the caller uses it to tell a subdirectory from a
    // data entry.
    if (id == 0 || (!(name & 0x80000000u) && name == id)) {
      target = data;
      return true;
    }
  }
  return false;
}

// ---- VS_VERSIONINFO ----------------------------------------------------------

struct Node {
  size_t end = 0;
  WideString key;
  size_t value = 0;
  size_t value_bytes = 0;
  size_t children = 0;
};

size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

uint16_t Word(const std::vector<uint8_t>& data, size_t at) {
  uint16_t w;
  std::memcpy(&w, data.data() + at, 2);
  return w;
}

bool ParseNode(const std::vector<uint8_t>& data, size_t at, size_t limit, Node& node) {
  if (at + 6 > limit) return false;
  const uint16_t length = Word(data, at);
  const uint16_t value_length = Word(data, at + 2);
  const uint16_t type = Word(data, at + 4);
  // A length below the 6-byte header is refused, which also guarantees that a walk over siblings
  // moves forward.
  if (length < 6 || length > limit - at) return false;
  node.end = at + length;
  node.key.clear();
  size_t p = at + 6;
  for (; p + 2 <= node.end && Word(data, p) != 0; p += 2) node.key += static_cast<char16_t>(Word(data, p));
  if (p + 2 > node.end) return false;
  node.value = std::min(Align4(p + 2), node.end);
  // Text values (type 1) count their length in 16-bit units, others in bytes. For the root, the
  // 15-character key ends with its terminator at 38, so the value starts at 40; 52 value bytes put
  // the children at 92.
  node.value_bytes = std::min<size_t>(type == 1 ? value_length * 2u : value_length, node.end - node.value);
  node.children = std::min(Align4(node.value + node.value_bytes), node.end);
  return true;
}

// Calls visit for every child node; stops at the first that does not parse.
template <typename Visit>
void ForChildren(const std::vector<uint8_t>& data, const Node& parent, Visit visit) {
  Node child;
  // Siblings start on 4-byte boundaries, so the padding after a child is skipped. If that passes
  // the parent's end, ParseNode refuses the position and the loop ends.
  for (size_t at = parent.children; ParseNode(data, at, parent.end, child); at = Align4(child.end)) visit(child);
}

WideString TextOf(const std::vector<uint8_t>& data, const Node& node) {
  WideString text;
  // Stops at the first zero unit or at the end of the value, so text without a terminator is
  // accepted.
  for (size_t p = node.value; p + 2 <= node.value + node.value_bytes && Word(data, p) != 0; p += 2) {
    text += static_cast<char16_t>(Word(data, p));
  }
  return text;
}

bool ParseVersionInfo(const std::vector<uint8_t>& data, TVersionInfo& info) {
  Node root;
  if (!ParseNode(data, 0, data.size(), root) || root.key != u"VS_VERSION_INFO") return false;
  // Cleared only once the root has parsed; on any failure the caller's info keeps its old content.
  info = TVersionInfo{};
  uint32_t words[13];
  // A root value that is too short or lacks the signature only leaves out the fixed part; the
  // string tables are still read.
  if (root.value_bytes >= sizeof words) {
    std::memcpy(words, data.data() + root.value, sizeof words);
    if (words[0] == kFixedInfoSignature) {
      info.HasFixedInfo = true;
      info.Fixed = {words[2], words[3], words[4], words[5]};
    }
  }
  // Three nested walks follow the tree: the StringFileInfo block, its tables, then the strings of
  // a table. The table's key becomes Block, and other root children are passed over.
  ForChildren(data, root, [&](const Node& block) {
    if (block.key != u"StringFileInfo") return;
    ForChildren(data, block, [&](const Node& table) {
      TVersionStringTable strings;
      strings.Block = table.key;
      ForChildren(data, table, [&](const Node& value) { strings.Values.emplace_back(value.key, TextOf(data, value)); });
      info.StringTables.push_back(std::move(strings));
    });
  });
  return true;
}

}  // namespace

bool ReadPeVersionInfo(const TReadAt& read_at, uint64_t image_size, TVersionInfo& info) {
  TPeImage pe(read_at, image_size);
  uint32_t resource_rva = 0;
  if (!pe.LoadHeaders(resource_rva)) return false;
  uint32_t type_dir, name_dir, data_entry;
  // The first two levels must lead to a subdirectory (high bit set) and the third to a data entry
  // (high bit clear). The mask strips that bit to leave an offset from the start of the resource
  // directory.
  if (!FindEntry(pe, resource_rva, 0, kRtVersion, type_dir) || !(type_dir & 0x80000000u)) return false;
  if (!FindEntry(pe, resource_rva, type_dir & 0x7FFFFFFFu, 0, name_dir) || !(name_dir & 0x80000000u)) return false;
  if (!FindEntry(pe, resource_rva, name_dir & 0x7FFFFFFFu, 0, data_entry) || (data_entry & 0x80000000u)) return false;
  uint64_t entry;
  uint32_t data_rva, data_size;
  if (!pe.Offset(resource_rva + data_entry, 16, entry) || !pe.Get(entry, data_rva) || !pe.Get(entry + 4, data_size)) {
    return false;
  }
  uint64_t data_offset;
  // Unlike the directory offsets, data_rva is an address in the image and is not added to
  // resource_rva. The size limit of 1 MiB is tested before the buffer is allocated, so a damaged
  // size cannot ask for gigabytes.
  if (data_size > kMaxVersionData || !pe.Offset(data_rva, data_size, data_offset)) return false;
  std::vector<uint8_t> data(data_size);
  if (!pe.Read(data_offset, data.data(), data.size())) return false;
  return ParseVersionInfo(data, info);
}

bool ReadPeVersionInfo(const uint8_t* image, size_t size, TVersionInfo& info) {
  const TReadAt read_at = [image](uint64_t offset, void* buffer, size_t count) {
    if (count > 0) std::memcpy(buffer, image + offset, count);
    return true;
  };
  return ReadPeVersionInfo(read_at, size, info);
}
