// File and string utilities: every file of the door is opened here, under the access and
// sharing codes of a DOS open-mode byte that the other nodes of the BBS honour too. A file held
// by another node is tried ten times, with one idle call after each refusal, before the caller
// gets 5 back. Also the existence and path tests, the missing-file notice and small text helpers.
#include "terminal/fileutil.h"

#include <utility>

#include "doorstate/runtime.h"
#include "platform/files.h"
#include "platform/replace_file.h"
#include "platform/shared_file.h"
#include "terminal/iolib.h"

namespace zando {

namespace {

// Ten attempts at most while another node's sharing refuses the open, one time slice given
// away after every such refusal (also the last), and never an idle call while DOS would be
// busy. Other refusals (no permission, a directory) cannot pass by waiting: they come back at
// once.
uint16_t open_with_retries(int& fd, const std::string& name, uint8_t mode, platform::OpenHow how) {
  platform::SharedOpen o;
  int attempts = 0;
  do {
    ++attempts;
    o = platform::open_shared(name, mode, how);
    if (o.busy && !dos_busy() && door().ZEB_WAIT) door().ZEB_WAIT();
  } while (o.busy && attempts < IO_TRYLIM);
  if (o.error == 0) fd = o.fd;
  return o.error;
}

platform::OpenHow how_of(FACCTYPE f) {
  switch (f) {
    case TREWRITE:
      return platform::OpenHow::kCreateTruncate;
    case TAPPEND:
      return platform::OpenHow::kAppend;
    case TRESET:
      break;
  }
  return platform::OpenHow::kExisting;
}

}  // namespace

DoorFile::~DoorFile() {
  if (fd_ >= 0) platform::close_shared(fd_);
}

DoorFile::DoorFile(DoorFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)), record_size_(o.record_size_) {}

DoorFile& DoorFile::operator=(DoorFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) platform::close_shared(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    record_size_ = o.record_size_;
  }
  return *this;
}

bool DoorFile::read_all(std::string& out, std::size_t limit) {
  if (fd_ < 0) return false;
  return platform::read_whole(fd_, out, limit) == 0;
}

bool DoorFile::read_at(uint64_t at, std::string& out, std::size_t n) {
  if (fd_ < 0) return false;
  return platform::read_part(fd_, at, out, n) == 0;
}

bool DoorFile::write_all(std::string_view bytes) {
  if (fd_ < 0) return false;
  return platform::write_whole(fd_, bytes) == 0;
}

int64_t DoorFile::size() const {
  return fd_ < 0 ? -1 : platform::file_size(fd_);
}

uint16_t DoorFile::close() {
  if (fd_ < 0) return 0;
  return platform::close_shared(std::exchange(fd_, -1));
}

uint16_t OPENFILE(DoorFile& F, const std::string& name, uint16_t FSIZE, uint8_t FMODE,
                  FACCTYPE FACCESS) {
  F.close();
  F.path_ = name;
  F.record_size_ = FSIZE;
  // Record files are opened for reading or writing from the start; adding is for text files.
  platform::OpenHow how =
      FACCESS == TREWRITE ? platform::OpenHow::kCreateTruncate : platform::OpenHow::kExisting;
  return open_with_retries(F.fd_, name, FMODE, how);
}

uint16_t OPENTEXT(DoorFile& F, const std::string& name, uint8_t FMODE, FACCTYPE FACCESS) {
  F.close();
  F.path_ = name;
  F.record_size_ = 1;
  // The way decides the access; the sharing code of FMODE is kept, so a node writing a text
  // file keeps the others from writing it at the same moment.
  uint8_t access = FACCESS == TRESET ? READ_ONLY : WRITEONLY;
  uint8_t mode = static_cast<uint8_t>((FMODE & 0x70) | access);
  platform::OpenHow how = how_of(FACCESS);
  return open_with_retries(F.fd_, name, mode, how);
}

bool EXIST(std::string_view THISFILE) {
  DoorFile f;
  if (OPENFILE(f, std::string(THISFILE), 1, DENYNONE + READ_ONLY, TRESET) != 0) return false;
  if (uint16_t rc = f.close()) end_program(rc);
  return true;
}

bool VALID(std::string_view THISFILE) {
  std::string name(THISFILE);
  if (EXIST(name)) return true;
  // Something already there that cannot be read (held elsewhere, no permission) is left
  // alone: the name is usable unless it is a directory. Only a file made here is removed.
  switch (platform::path_kind(name)) {
    case platform::PathKind::kDirectory:
      return false;
    case platform::PathKind::kOther:
      return true;
    case platform::PathKind::kMissing:
      break;
  }
  uint16_t rc = platform::create_new_file(name);
  if (rc == 5 && platform::path_kind(name) == platform::PathKind::kOther) return true;  // raced
  if (rc != 0) return false;
  if (uint16_t del = platform::remove_file(name)) end_program(del);
  return true;
}

void NOTIFYSYSOP(std::string_view NFILE) {
  PORTWINDOW(1, 1, 80, door().ZEB_PAGELENGTH);
  CLRPORTSCR();
  PORTCOLOR(3, 7);
  PORTBACKGROUND(0);
  SENDSTRING("Unable to find the file : ", false);
  TEXTPORTCOLOR(15);
  SENDSTRING(NFILE, true);
  PORTCOLOR(3, 7);
  SENDSTRING("Please notify SysOp.  Press your favorite key to continue.", false);
  CLEARBUFFERS();
  READPORTKEY();
}

void CLEANSTRING(std::string& CLEAN) {
  std::string::size_type first = CLEAN.find_first_not_of(' ');
  if (first == std::string::npos) {
    CLEAN.clear();
    return;
  }
  std::string::size_type last = CLEAN.find_last_not_of(' ');
  CLEAN = CLEAN.substr(first, last - first + 1);
}

uint8_t HEX(char HEXCHAR) {
  auto c = static_cast<uint8_t>(HEXCHAR);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  return static_cast<uint8_t>((c & 15) + 9);
}

int32_t MINL(int32_t A, int32_t B) {
  return A < B ? A : B;
}

bool is_directory(std::string_view path) {
  return platform::path_kind(std::string(path)) == platform::PathKind::kDirectory;
}

std::string find_any_case(const std::string& path) {
  return platform::find_any_case(path);
}

uint16_t replace_file(const std::string& path, std::string_view contents) {
  return platform::replace_file(path, contents);
}

}  // namespace zando
