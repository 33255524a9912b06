// File and string utilities: opening files under DOS-style access and sharing modes, honoured
// between processes, with ten polite attempts while another node holds a file; existence and
// path tests; the missing-file notice; small text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorstate/door_state.h"

namespace zando {

inline constexpr uint16_t BUSY = 5;
inline constexpr int IO_TRYLIM = 10;

// An open file of the door: a descriptor holding the sharing mode it was opened with. Closing
// (or destroying) it releases the file to other nodes.
class DoorFile {
 public:
  DoorFile() = default;
  ~DoorFile();
  DoorFile(const DoorFile&) = delete;
  DoorFile& operator=(const DoorFile&) = delete;
  DoorFile(DoorFile&& o) noexcept;
  DoorFile& operator=(DoorFile&& o) noexcept;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  uint16_t record_size() const { return record_size_; }
  // The file from its start, at most `limit` bytes: what the file's format can hold, so that a
  // huge file costs no more than a full one. False on an I/O error.
  bool read_all(std::string& out, std::size_t limit);
  // At most `n` bytes from offset `at` (fewer at the end of the file). False on an I/O error.
  bool read_at(uint64_t at, std::string& out, std::size_t n);
  bool write_all(std::string_view bytes);
  // Size in bytes, or -1 when not open.
  int64_t size() const;
  // 0 when closed cleanly, else the DOS-style error number.
  uint16_t close();

 private:
  friend uint16_t OPENFILE(DoorFile&, const std::string&, uint16_t, uint8_t, FACCTYPE);
  friend uint16_t OPENTEXT(DoorFile&, const std::string&, uint8_t, FACCTYPE);
  int fd_ = -1;
  std::string path_;
  uint16_t record_size_ = 1;
};

// Open the record file `name` (record size FSIZE) in the open-mode byte FMODE, TRESET or
// TREWRITE; 0 or the DOS-style error (2 not found, 3 path not found, 5 busy after ten tries).
// Only another open's sharing is waited for (ten attempts, an idle call after each refusal);
// a directory or a file without permission gives 5 at once, as waiting cannot change it.
uint16_t OPENFILE(DoorFile& F, const std::string& name, uint16_t FSIZE, uint8_t FMODE,
                  FACCTYPE FACCESS);
// The same for text files: TRESET reads, TREWRITE creates or empties, TAPPEND adds at the end.
// The way alone decides the access (TRESET reads, the others write); the sharing code of FMODE
// is honoured as for record files, so that two nodes never write one text file at once (there
// is no DOS compatibility sharing to fall back on here).
uint16_t OPENTEXT(DoorFile& F, const std::string& name, uint8_t FMODE, FACCTYPE FACCESS);

// The file can be opened for reading (a directory, a device, a FIFO, or a file held by another
// node with reading denied for all ten attempts, does not count).
bool EXIST(std::string_view THISFILE);
// The file exists, or a file of that name could be created (a test file is made and removed;
// nothing that was there before is ever removed).
bool VALID(std::string_view THISFILE);
void NOTIFYSYSOP(std::string_view NFILE);
void CLEANSTRING(std::string& CLEAN);
uint8_t HEX(char HEXCHAR);
int32_t MINL(int32_t A, int32_t B);

// A directory exists at this path (a symbolic link to one counts).
bool is_directory(std::string_view path);

// The name as it exists on disk: the exact path when present, else the entry of its directory
// whose name matches in any (ASCII) letter case, the lowest in byte order when several do, else
// the path unchanged.
std::string find_any_case(const std::string& path);

// Writes a whole file to a temporary file in the same directory, flushes it to disk and renames
// it over `path`, so that a crash leaves either the old file or the new one. 0 or an error code.
uint16_t replace_file(const std::string& path, std::string_view contents);

}  // namespace zando
