// The data files the nodes share (players.dat, zandohi.DAT): read as they are now, and changed
// in one locked read-change-write cycle. A cycle takes the file's lock (the lock file beside it)
// in turn with the other nodes (the queue file beside it; a node gives up only when the queue
// has not moved for kLockWaitMs), removes what a writer killed mid-save left behind, reads the
// file, lets the caller change it, replaces it whole through a temporary file flushed to disk
// and renamed over it, runs whatever must follow a save while the lock is still held, lets go
// of the lock and only then flushes the directory (the rename is then lasting; the file is
// whole either way). A cycle may also make the changes of the nodes waiting right behind it
// (Carrying). A cycle is file work only: no lock is ever held while a key is awaited.
//
// A file's bytes become a table through its format. A file is damaged unless exactly the
// format's size was read: a reader that reads no more than that takes the first part of a
// longer file as the table; one that reads a byte more sees a longer file as damaged too. A
// damaged file is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zando {

// How long a cycle waits while no other node's cycle ends: cycles take milliseconds, and a door
// that is being hung up has only seconds left.
inline constexpr int kLockWaitMs = 10'000;
// The lock file and the queue file of a data file are its path with these added.
inline constexpr std::string_view kLockSuffix = ".lock";
inline constexpr std::string_view kQueueSuffix = ".queue";

// How a file's presence is told. kNamed: anything of that name counts (and must then open);
// kReadable: only a file that can be opened for reading counts (EXIST), anything else as none.
enum class Presence { kNamed, kReadable };

struct DataFile {
  std::string path;
  std::size_t max_bytes = 0;  // the most that is read
  Presence presence = Presence::kNamed;
};

// The step of a read or a cycle that failed.
enum class FileStep { kNone, kLock, kOpen, kRead, kWrite };

struct FileResult {
  FileStep failed = FileStep::kNone;
  uint16_t code = 0;  // the DOS-style number of the failure (5 when the lock wait ran out)

  bool ok() const { return failed == FileStep::kNone; }
  // What was not done, as the error log words it: "lock", "open", "read" or "write".
  std::string_view operation() const;
};

// The file as it is now, without the lock: `exists` false (and no bytes) when there is none.
FileResult read_data_file(const DataFile& file, std::string& bytes, bool& exists);

// Changes carried from node to node: while a node waits for its cycle, the node whose cycle
// runs may make the waiting node's change in its own write (one write, one flush to disk for a
// run of nodes), so that saves keep pace however many nodes make them. A cycle given a
// Carrying leaves `request` (its change, as bytes the file's `change` understands, at most
// platform::kRequestMax) for the node before it, and is given the requests of the nodes right
// behind it in `waiting`, in their order: its `change` makes its own change, then theirs, and
// sets `results` (one byte each; -1 for a request it did not make, which that node and every
// node after it then make themselves). When the node before carried this one's request,
// `change` is called with the file as it is, read without the lock, and `carried_result` set
// (0..255): it takes the result and returns false.
struct Carrying {
  std::string request;
  std::vector<std::string> waiting;
  std::vector<int> results;
  int carried_result = -1;
  // A result for which the node needs nothing of the file once its request was carried (its
  // change landed where it asked): the file is then not read at all.
  int known_result = -1;
};
// The most requests one cycle carries.
inline constexpr std::size_t kCarriedMost = 256;

// One locked cycle: `change` edits the bytes read (empty, exists false, when there is no file)
// and returns true to have the file replaced with them; `after_save` runs once the file is
// replaced, under the same lock. The lock is released on every way out, also when `change` ends
// the program.
FileResult update_data_file(const DataFile& file,
                            const std::function<bool(std::string& bytes, bool exists)>& change,
                            const std::function<void()>& after_save = {},
                            int max_wait_ms = kLockWaitMs, Carrying* carrying = nullptr);

// ---- Tables ----

// A file format: its size, and the table its bytes hold (decode is given at least `bytes`).
template <class Table>
struct TableFormat {
  std::size_t bytes = 0;
  std::function<Table(std::string_view)> decode;
  std::function<std::string(const Table&)> encode;
  Table fresh{};  // the table of a directory without the file
};

// What a read found.
struct TableState {
  FileResult file;
  bool existed = false;
  bool damaged = false;   // existed, but not of the format's size: nothing was decoded or changed
  std::size_t found = 0;  // the bytes read
};

template <class Table>
struct TableRead : TableState {
  Table table{};  // as read (fresh when there was no file), or as changed and saved
};

template <class Table>
struct TableCycle : TableRead<Table> {
  bool saved = false;
};

// Ends the program (end_on_file_error) when the read or cycle failed: with the failed step's
// number and operation (a lock names the lock file), or, for a damaged file, with the read
// fault and `damaged_reason`.
void end_on_failure(const TableState& state, const std::string& path,
                    std::string_view damaged_reason);

// Takes the bytes read into `out`; false when the file is damaged.
template <class Table>
bool take_table(TableRead<Table>& out, const TableFormat<Table>& format, std::string_view bytes,
                bool exists) {
  out.existed = exists;
  out.found = bytes.size();
  out.damaged = exists && bytes.size() != format.bytes;
  if (out.damaged) return false;
  out.table = exists ? format.decode(bytes) : format.fresh;
  return true;
}

template <class Table>
TableRead<Table> read_table(const DataFile& file, const TableFormat<Table>& format) {
  TableRead<Table> out;
  std::string bytes;
  bool exists = false;
  out.file = read_data_file(file, bytes, exists);
  if (out.file.ok()) take_table(out, format, bytes, exists);
  return out;
}

// One locked cycle over the table: `change` edits the table as the file holds it now and returns
// true to have it saved; `after_save` is given the saved table under the same lock.
template <class Table>
TableCycle<Table> update_table(const DataFile& file, const TableFormat<Table>& format,
                               const std::function<bool(Table&, bool existed)>& change,
                               const std::function<void(const Table&)>& after_save = {},
                               Carrying* carrying = nullptr) {
  TableCycle<Table> out;
  out.file = update_data_file(
      file,
      [&](std::string& bytes, bool exists) {
        if (!take_table(out, format, bytes, exists) || !change(out.table, exists)) return false;
        bytes = format.encode(out.table);
        return true;
      },
      [&] {
        out.saved = true;
        if (after_save) after_save(out.table);
      },
      kLockWaitMs, carrying);
  return out;
}

}  // namespace zando
