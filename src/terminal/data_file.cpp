// The read and the locked read-change-write cycle of the nodes' shared data files.
#include "terminal/data_file.h"

#include <set>

#include "doorstate/runtime.h"
#include "platform/file_errors.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/replace_file.h"
#include "terminal/fileutil.h"

namespace zando {

std::string_view FileResult::operation() const {
  switch (failed) {
    case FileStep::kLock:
      return "lock";
    case FileStep::kOpen:
      return "open";
    case FileStep::kRead:
      return "read";
    case FileStep::kWrite:
      return "write";
    case FileStep::kNone:
      break;
  }
  return "";
}

FileResult read_data_file(const DataFile& file, std::string& bytes, bool& exists) {
  bytes.clear();
  exists = file.presence == Presence::kReadable
               ? EXIST(file.path)
               : platform::path_kind(file.path) != platform::PathKind::kMissing;
  if (!exists) return {};
  // Denying writers while it reads, so that no node's open for writing overlaps the read.
  DoorFile f;
  if (uint16_t rc = OPENFILE(f, file.path, 1, DENYWRITE + READ_ONLY, TRESET)) {
    return {FileStep::kOpen, rc};
  }
  if (!f.read_all(bytes, file.max_bytes)) return {FileStep::kRead, platform::kDosReadFault};
  if (uint16_t rc = f.close()) return {FileStep::kRead, rc};
  return {};
}

namespace {

// Whether this process has looked for temporary files beside `path` yet: once, at its first
// cycle, for those a door that notes no work in the queue (an older one) may have left.
bool first_cycle_here(const std::string& path) {
  static std::set<std::string> seen;
  return seen.insert(path).second;
}

}  // namespace

FileResult update_data_file(const DataFile& file,
                            const std::function<bool(std::string& bytes, bool exists)>& change,
                            const std::function<void()>& after_save, int max_wait_ms,
                            Carrying* carrying) {
  platform::FileLock lock;
  if (uint16_t rc = lock.acquire_in_turn(
          file.path + std::string(kLockSuffix), file.path + std::string(kQueueSuffix), max_wait_ms,
          carrying ? carrying->request : std::string_view{}, carrying != nullptr)) {
    return {FileStep::kLock, rc};
  }
  std::vector<platform::WaitingRequest> waiting;
  if (carrying) {
    carrying->waiting.clear();
    carrying->results.clear();
    carrying->carried_result = lock.carried_result();
    if (carrying->carried_result < 0) {
      waiting = lock.waiting_requests(kCarriedMost);
      for (platform::WaitingRequest& w : waiting) carrying->waiting.push_back(std::move(w.bytes));
    }
  }
  if (carrying && carrying->carried_result >= 0) {
    if (carrying->carried_result == carrying->known_result) return {};
    // Made by the node before this one: the file as it is now (a whole file, old or new, as
    // every write replaces it whole) is all this cycle needs, without the lock.
    std::string bytes;
    bool exists = false;
    if (FileResult r = read_data_file(file, bytes, exists); !r.ok()) return r;
    change(bytes, exists);
    return {};
  }
  // What a writer killed mid-save left behind: looked for when the holder before this one was
  // killed in the middle of its work, not in every cycle (it means reading the whole directory).
  if (lock.work_cut_short() || first_cycle_here(file.path)) {
    platform::remove_stale_temporaries(file.path);
  }
  std::string bytes;
  bool exists = false;
  if (FileResult r = read_data_file(file, bytes, exists); !r.ok()) return r;
  if (!change(bytes, exists)) return {};
  lock.note_work(true);
  std::string dir;
  if (uint16_t rc = platform::replace_file(file.path, bytes, &dir)) {
    return {FileStep::kWrite, rc};
  }
  if (!waiting.empty()) {
    // The nodes whose changes went into this write learn so before the lock is let go.
    std::vector<platform::WaitingRequest> made;
    std::vector<uint8_t> results;
    for (std::size_t i = 0; i < waiting.size() && i < carrying->results.size(); ++i) {
      const int r = carrying->results[i];
      if (r < 0 || r > 255) break;  // that node and the ones after it make their own
      made.push_back({waiting[i].ticket, {}});
      results.push_back(static_cast<uint8_t>(r));
    }
    lock.carried(made, results);
  }
  if (after_save) after_save();
  lock.note_work(false);
  lock.release();
  platform::sync_directory(dir);
  return {};
}

void end_on_failure(const TableState& state, const std::string& path,
                    std::string_view damaged_reason) {
  if (state.damaged) end_on_file_error(platform::kDosReadFault, path, "read", damaged_reason);
  if (state.file.ok()) return;
  const bool lock = state.file.failed == FileStep::kLock;
  end_on_file_error(state.file.code, lock ? path + std::string(kLockSuffix) : path,
                    state.file.operation());
}

}  // namespace zando
