// The file utilities: sharing codes honoured between two opens of one file (each open is its
// own file description, as another node's would be), the ten attempts with one idle call after
// each refusal, the text-file ways, the existence and path tests, the missing-file notice and
// the small text helpers.
#include "terminal/fileutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/fakes.h"
#include "kit/files.h"
#include "platform/lock_file.h"
#include "terminal/data_file.h"
#include "terminal/iolib.h"

namespace zando {
namespace {

namespace fs = std::filesystem;

class FileUtil : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir.file(name); }
  void put(const std::string& name, const std::string& bytes) {
    testing::write_file(at(name), bytes);
  }
  std::string get(const std::string& name) { return testing::read_file(at(name)); }
  std::vector<std::string> entries() {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir.path())) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
  // Idle calls made by one operation.
  template <typename Op>
  int idle_calls(Op op) {
    int before = host.waiter.waits;
    op();
    return host.waiter.waits - before;
  }

  testing::TestHost host;
  testing::TempDir dir;
};

struct SharingCase {
  uint8_t held;     // mode byte of the open already there
  uint8_t wanted;   // mode byte of the second open
  uint16_t result;  // 0 at once, or 5 after ten attempts
};

TEST_F(FileUtil, SharingCodesDecideBetweenTwoOpens) {
  const SharingCase cases[] = {
      // A reader that denies writing lets readers in and keeps writers out.
      {DENYWRITE + READ_ONLY, DENYNONE + READ_ONLY, 0},
      {DENYWRITE + READ_ONLY, DENYWRITE + READ_ONLY, 0},
      {DENYWRITE + READ_ONLY, DENYWRITE + WRITEONLY, BUSY},
      {DENYWRITE + READ_ONLY, DENYNONE + READWRITE, BUSY},
      // A writer that denies everything keeps everyone out.
      {DENYALL + WRITEONLY, DENYNONE + READ_ONLY, BUSY},
      {DENYALL + WRITEONLY, DENYWRITE + READ_ONLY, BUSY},
      // A plain reader refuses only those who would deny reading.
      {DENYNONE + READ_ONLY, DENYWRITE + WRITEONLY, 0},
      {DENYNONE + READ_ONLY, DENYALL + WRITEONLY, BUSY},
      {DENYNONE + READ_ONLY, DENYREAD + WRITEONLY, BUSY},
      // A plain writer refuses those who would deny writing.
      {DENYNONE + WRITEONLY, DENYNONE + READ_ONLY, 0},
      {DENYNONE + WRITEONLY, DENYWRITE + READ_ONLY, BUSY},
      // Denying reading keeps readers out, not writers.
      {DENYREAD + READ_ONLY, DENYNONE + READ_ONLY, BUSY},
      {DENYREAD + READ_ONLY, DENYNONE + WRITEONLY, 0},
      // Two writers that each deny writing.
      {DENYWRITE + WRITEONLY, DENYWRITE + WRITEONLY, BUSY},
  };
  put("data", "0123456789");
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << int{c.held} << ", wanted " << int{c.wanted});
    DoorFile first, second;
    ASSERT_EQ(OPENFILE(first, at("data"), 1, c.held, TRESET), 0);
    uint16_t result = 0;
    int idle = idle_calls([&] { result = OPENFILE(second, at("data"), 1, c.wanted, TRESET); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(idle, c.result == BUSY ? IO_TRYLIM : 0);
    EXPECT_EQ(second.is_open(), c.result == 0);
    // Once the first open is closed the second gets in at once.
    first.close();
    second.close();
    EXPECT_EQ(OPENFILE(second, at("data"), 1, c.wanted, TRESET), 0);
  }
  EXPECT_EQ(get("data"), "0123456789");
}

TEST_F(FileUtil, NoIdleCallWhileDosIsBusy) {
  put("data", "x");
  DoorFile held, other;
  ASSERT_EQ(OPENFILE(held, at("data"), 1, DENYALL + WRITEONLY, TRESET), 0);
  const uint8_t busy_flag = 1;
  door().IN_DOS = &busy_flag;
  EXPECT_EQ(idle_calls([&] {
              EXPECT_EQ(OPENFILE(other, at("data"), 1, DENYNONE + READ_ONLY, TRESET), BUSY);
            }),
            0);
}

TEST_F(FileUtil, RewriteEmptiesAFileOnlyOnceItsSharingIsGranted) {
  put("data", "keep me");
  DoorFile reader, writer;
  ASSERT_EQ(OPENFILE(reader, at("data"), 1, DENYWRITE + READ_ONLY, TRESET), 0);
  EXPECT_EQ(OPENFILE(writer, at("data"), 1, DENYWRITE + WRITEONLY, TREWRITE), BUSY);
  EXPECT_EQ(get("data"), "keep me");
  reader.close();
  ASSERT_EQ(OPENFILE(writer, at("data"), 1, DENYWRITE + WRITEONLY, TREWRITE), 0);
  EXPECT_EQ(get("data"), "");
  EXPECT_TRUE(writer.write_all("new"));
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(get("data"), "new");
}

TEST_F(FileUtil, TextWays) {
  DoorFile f;
  // Rewrite creates, and empties what is there.
  ASSERT_EQ(OPENTEXT(f, at("log"), DENYWRITE + WRITEONLY, TREWRITE), 0);
  ASSERT_TRUE(f.write_all("one\r\n"));
  f.close();
  ASSERT_EQ(OPENTEXT(f, at("log"), DENYWRITE + WRITEONLY, TAPPEND), 0);
  ASSERT_TRUE(f.write_all("two\r\n"));
  f.close();
  EXPECT_EQ(get("log"), "one\r\ntwo\r\n");
  ASSERT_EQ(OPENTEXT(f, at("log"), DENYNONE + READ_ONLY, TRESET), 0);
  std::string text;
  ASSERT_TRUE(f.read_all(text, 1024));
  EXPECT_EQ(text, "one\r\ntwo\r\n");
  EXPECT_EQ(f.size(), 10);
  f.close();
  ASSERT_EQ(OPENTEXT(f, at("log"), DENYWRITE + WRITEONLY, TREWRITE), 0);
  f.close();
  EXPECT_EQ(get("log"), "");

  // Reading and adding need the file; a missing directory is a missing path.
  EXPECT_EQ(OPENTEXT(f, at("none"), DENYNONE + READ_ONLY, TRESET), 2);
  EXPECT_EQ(OPENTEXT(f, at("none"), DENYWRITE + WRITEONLY, TAPPEND), 2);
  EXPECT_EQ(OPENTEXT(f, at("nodir/log"), DENYWRITE + WRITEONLY, TREWRITE), 3);
  EXPECT_EQ(OPENFILE(f, at("nodir/data"), 1, DENYNONE + READ_ONLY, TRESET), 3);
  EXPECT_FALSE(f.is_open());
}

TEST_F(FileUtil, TextOpensKeepTheSharingCode) {
  put("hof.txt", "old");
  DoorFile writer, other;
  ASSERT_EQ(OPENTEXT(writer, at("hof.txt"), DENYWRITE + WRITEONLY, TREWRITE), 0);
  int idle = idle_calls(
      [&] { EXPECT_EQ(OPENTEXT(other, at("hof.txt"), DENYWRITE + WRITEONLY, TAPPEND), BUSY); });
  EXPECT_EQ(idle, IO_TRYLIM);
  // The access comes from the way: a reader that denies nothing is let in beside the writer.
  EXPECT_EQ(OPENTEXT(other, at("hof.txt"), DENYNONE + WRITEONLY, TRESET), 0);
}

TEST_F(FileUtil, BadModeBytesAndDirectoriesAreRefused) {
  put("data", "x");
  DoorFile f;
  EXPECT_EQ(OPENFILE(f, at("data"), 1, DENYNONE + 3, TRESET), 12);
  EXPECT_EQ(OPENFILE(f, at("data"), 1, 0x50, TRESET), 12);
  // A directory is refused at once: waiting cannot turn it into a file.
  fs::create_directory(at("sub"));
  EXPECT_EQ(
      idle_calls([&] { EXPECT_EQ(OPENFILE(f, at("sub"), 1, DENYNONE + READ_ONLY, TRESET), BUSY); }),
      0);
  EXPECT_FALSE(f.is_open());
}

TEST_F(FileUtil, ExistAnswersWhetherTheFileCanBeRead) {
  put("here", "x");
  fs::create_directory(at("sub"));
  EXPECT_TRUE(EXIST(at("here")));
  EXPECT_FALSE(EXIST(at("gone")));
  EXPECT_FALSE(EXIST(at("sub")));
  EXPECT_FALSE(EXIST(at("nodir/here")));

  // Present but held elsewhere with reading denied: not there, after ten tries.
  DoorFile held;
  ASSERT_EQ(OPENFILE(held, at("here"), 1, DENYALL + WRITEONLY, TRESET), 0);
  EXPECT_EQ(idle_calls([&] { EXPECT_FALSE(EXIST(at("here"))); }), IO_TRYLIM);
  held.close();
  EXPECT_TRUE(EXIST(at("here")));
}

TEST_F(FileUtil, ValidTestsTheNameAndLeavesNothingBehind) {
  put("here", "keep");
  fs::create_directory(at("sub"));
  EXPECT_TRUE(VALID(at("new.txt")));
  EXPECT_TRUE(VALID(at("here")));
  EXPECT_FALSE(VALID(at("nodir/new.txt")));
  EXPECT_FALSE(VALID(at("sub")));
  // A file another node holds unreadable is a usable name, and is never removed.
  DoorFile held;
  ASSERT_EQ(OPENFILE(held, at("here"), 1, DENYALL + WRITEONLY, TRESET), 0);
  EXPECT_TRUE(VALID(at("here")));
  held.close();
  EXPECT_EQ(entries(), (std::vector<std::string>{"here", "sub"}));
  EXPECT_EQ(get("here"), "keep");
}

TEST_F(FileUtil, FindAnyCase) {
  put("DOOR.SYS", "x");
  EXPECT_EQ(find_any_case(at("DOOR.SYS")), at("DOOR.SYS"));
  EXPECT_EQ(find_any_case(at("door.sys")), at("DOOR.SYS"));
  EXPECT_EQ(find_any_case(at("Door.Sys")), at("DOOR.SYS"));
  EXPECT_EQ(find_any_case(at("door.sy")), at("door.sy"));
  EXPECT_EQ(find_any_case(at("nodir/door.sys")), at("nodir/door.sys"));
}

TEST_F(FileUtil, ReplaceFileKeepsPermissionsAndLeavesNoTemporaryFile) {
  put("players.dat", "old contents");
  ASSERT_EQ(chmod(at("players.dat").c_str(), 0640), 0);
  ASSERT_EQ(replace_file(at("players.dat"), "new"), 0);
  EXPECT_EQ(get("players.dat"), "new");
  struct stat st;
  ASSERT_EQ(stat(at("players.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(replace_file(at("fresh.dat"), std::string(13550, 'z')), 0);
  EXPECT_EQ(get("fresh.dat"), std::string(13550, 'z'));
  EXPECT_EQ(entries(), (std::vector<std::string>{"fresh.dat", "players.dat"}));
  EXPECT_EQ(replace_file(at("nodir/x.dat"), "x"), 3);
}

TEST_F(FileUtil, UpdateFileSeesTheFileAsItIsNow) {
  bool seen_exists = true;
  ASSERT_EQ(update_data_file({at("hi.dat"), 1024},
                             [&](std::string& bytes, bool exists) {
                               seen_exists = exists;
                               bytes = "first";
                               return true;
                             })
                .code,
            0);
  EXPECT_FALSE(seen_exists);
  put("hi.dat", "changed by another node");
  std::string seen;
  ASSERT_EQ(update_data_file({at("hi.dat"), 1024},
                             [&](std::string& bytes, bool) {
                               seen = bytes;
                               return false;  // nothing to write
                             })
                .code,
            0);
  EXPECT_EQ(seen, "changed by another node");
  EXPECT_EQ(get("hi.dat"), "changed by another node");

  // While another holder has the lock the cycle gives up with 5 and writes nothing.
  platform::FileLock other;
  ASSERT_EQ(other.acquire(at("hi.dat") + ".lock", 0), 0);
  EXPECT_EQ(update_data_file(
                {at("hi.dat"), 1024},
                [](std::string& bytes, bool) {
                  bytes = "lost";
                  return true;
                },
                {}, 20)
                .code,
            BUSY);
  EXPECT_EQ(get("hi.dat"), "changed by another node");
}

TEST(StringUtil, CleanString) {
  const std::pair<std::string, std::string> cases[] = {
      {"   ", ""},        {"", ""},          {"  a b  c  ", "a b  c"},
      {"\tx\t", "\tx\t"}, {"name ", "name"}, {" name", "name"},
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    CLEANSTRING(s);
    EXPECT_EQ(s, out) << "from [" << in << "]";
  }
}

TEST(StringUtil, HexAndMinl) {
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'a', 10},
                                        {'F', 15}, {'f', 15}, {'G', 16}};
  for (const auto& [c, v] : cases) EXPECT_EQ(HEX(c), v) << c;
  EXPECT_EQ(MINL(-1, 1), -1);
  EXPECT_EQ(MINL(7, -2147483647 - 1), -2147483647 - 1);
  EXPECT_EQ(MINL(5, 5), 5);
}

TEST_F(FileUtil, NotifySysopNamesTheFileAndWaitsForAKey) {
  door().ZEB_PAGELENGTH = 24;
  door().ZEB_L_COLOR = true;
  host.console.press('x', host.clock.ticks + 100);
  int64_t start = host.clock.ticks;
  NOTIFYSYSOP("zando.INS");
  EXPECT_GE(host.clock.ticks - start, 100);  // it waited for the key
  EXPECT_FALSE(host.console.read_key().has_value());

  std::string row1 = local_screen().row_text(1);
  std::string row2 = local_screen().row_text(2);
  EXPECT_EQ(row1.substr(0, 35), "Unable to find the file : zando.INS");
  EXPECT_EQ(row2.substr(0, 58), "Please notify SysOp.  Press your favorite key to continue.");
  EXPECT_EQ(local_screen().attr_at(1, 1), 0x03);   // cyan on black
  EXPECT_EQ(local_screen().attr_at(27, 1), 0x0F);  // the name in white
  EXPECT_EQ(local_screen().attr_at(1, 2), 0x03);
}

}  // namespace
}  // namespace zando
