#include "carvix/base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace carvix {
namespace {

// A scratch folder removed with everything in it; sets and restores environment variables.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/carvix-files-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void set_env(const std::string& name, const char* value) {
    if (!saved_env_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporary) {
  const fs::path target = dir_ / "data_key.bin";
  ASSERT_TRUE(write_file_atomic(target, "old", 0644));
  ASSERT_TRUE(write_file_atomic(target, std::string("new\0bytes", 9), 0600));
  EXPECT_EQ(slurp(target), std::string("new\0bytes", 9));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(), 1u);

  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(slurp(target), "");
}

TEST_F(FilesTest, AtomicWriteFailuresKeepTheTargetAndRemoveTheTemporary) {
  EXPECT_EQ(write_file_atomic(dir_ / "missing" / "x.json", "data").error(),
            "No such file or directory (os error 2)");

  // rename() cannot replace a non-empty folder: the temporary was written and must be removed.
  const fs::path folder = dir_ / "settings.json";
  fs::create_directory(folder);
  std::ofstream(folder / "keep") << "kept";
  auto status = write_file_atomic(folder, "data");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Is a directory (os error 21)");
  EXPECT_EQ(slurp(folder / "keep"), "kept");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FilesTest, AtomicWriteReplacesALinkNotItsTarget) {
  const fs::path real = dir_ / "real";
  std::ofstream(real) << "real";
  fs::create_symlink(real, dir_ / "link");
  ASSERT_TRUE(write_file_atomic(dir_ / "link", "new"));
  EXPECT_EQ(slurp(real), "real");
  EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(slurp(dir_ / "link"), "new");
}

TEST_F(FilesTest, BoundedReadReportsOverLimit) {
  const fs::path file = dir_ / "f";
  std::ofstream(file) << "0123456789";
  struct Case {
    std::size_t limit;
    std::string data;
    bool over;
  };
  const Case cases[] = {{0, "", true},
                        {9, "012345678", true},
                        {10, "0123456789", false},
                        {11, "0123456789", false},
                        {SIZE_MAX, "0123456789", false}};
  for (const auto& c : cases) {
    auto read = read_regular_file(file, c.limit);
    ASSERT_TRUE(read) << c.limit;
    EXPECT_EQ(read->data, c.data) << c.limit;
    EXPECT_EQ(read->over_limit, c.over) << c.limit;
  }
  fs::create_symlink(file, dir_ / "link");
  EXPECT_EQ(read_regular_file(dir_ / "link", 100)->data, "0123456789");
}

TEST_F(FilesTest, BoundedReadRefusesWhatIsNotARegularFile) {
  // A fifo without a writer would block an ordinary open for reading.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "fifo", dir_ / "fifo-link");
  for (const fs::path& path : {dir_ / "fifo", dir_ / "fifo-link", dir_, fs::path("/dev/null")}) {
    auto read = read_regular_file(path, 10);
    ASSERT_FALSE(read) << path;
    EXPECT_TRUE(read.error().not_regular) << path;
    EXPECT_EQ(read.error().text(), "not a regular file");
  }
  auto missing = read_regular_file(dir_ / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().not_regular);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, WriteNewFileNeverReusesAPath) {
  const fs::path file = dir_ / "token";
  ASSERT_TRUE(write_new_file(file, "secret"));
  EXPECT_EQ(slurp(file), "secret");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(write_new_file(file, "other").error(), "File exists (os error 17)");
  EXPECT_EQ(slurp(file), "secret");

  // A planted link is refused, and its target is not written.
  fs::create_symlink(dir_ / "victim", dir_ / "planted");
  EXPECT_FALSE(write_new_file(dir_ / "planted", "x"));
  EXPECT_FALSE(fs::exists(dir_ / "victim"));
}

TEST_F(FilesTest, FolderResolversFollowTheEnvironment) {
  struct Case {
    const char *home, *data, *state;
    std::optional<fs::path> app_data, log, config;
  };
  const Case cases[] = {
      {"/h", nullptr, nullptr, "/h/.local/share/com.carvix.app", "/h/.local/state/carvix",
       "/h/.config/carvix"},
      {"/h", "/d", "/s", "/d/com.carvix.app", "/s/carvix", "/h/.config/carvix"},
      {"/h", "", "", "/h/.local/share/com.carvix.app", "/h/.local/state/carvix", "/h/.config/carvix"},
      {"/h", "rel/data", "rel", "/h/.local/share/com.carvix.app", "/h/.local/state/carvix",
       "/h/.config/carvix"},
      {nullptr, "/d", nullptr, "/d/com.carvix.app", std::nullopt, std::nullopt},
      {"", nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    set_env("HOME", c.home);
    set_env("XDG_DATA_HOME", c.data);
    set_env("XDG_STATE_HOME", c.state);
    EXPECT_EQ(app_data_dir(), c.app_data) << (c.home ? c.home : "(unset)");
    EXPECT_EQ(log_dir(), c.log) << (c.home ? c.home : "(unset)");
    EXPECT_EQ(user_config_dir(), c.config) << (c.home ? c.home : "(unset)");
  }
  set_env("HOME", "/h");
  EXPECT_EQ(home_dir(), fs::path("/h"));
  EXPECT_EQ(env_var("HOME"), "/h");
  set_env("HOME", "");
  EXPECT_EQ(env_var("HOME"), std::nullopt);
}

TEST_F(FilesTest, UserTempDirIsPrivate) {
  set_env("TMPDIR", dir_.c_str());
  const fs::path expected = dir_ / ("carvix-" + std::to_string(::geteuid()));
  const mode_t old_umask = ::umask(0);
  auto made = user_temp_dir();
  ::umask(old_umask);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, expected);
  EXPECT_EQ(mode_of(expected), 0700u);
  EXPECT_EQ(user_temp_dir(), expected);

  ::chmod(expected.c_str(), 0755);
  EXPECT_EQ(user_temp_dir().error(), "Temporary folder " + expected.string() + " is open to other users");
  ::chmod(expected.c_str(), 0700);

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
    EXPECT_EQ(user_temp_dir().error(),
              "Temporary folder " + expected.string() + " is not owned by the current user");
  }

  fs::remove_all(expected);
  fs::create_directory(dir_ / "elsewhere");
  ::chmod((dir_ / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(dir_ / "elsewhere", expected);
  EXPECT_EQ(user_temp_dir().error(), "Temporary folder " + expected.string() + " is a symbolic link");

  fs::remove(expected);
  std::ofstream(expected) << "file";
  EXPECT_EQ(user_temp_dir().error(), "Temporary folder " + expected.string() + " is not a folder");
}

TEST_F(FilesTest, PrivateDirsAreNewAndClosed) {
  const mode_t old_umask = ::umask(0);
  auto made = create_private_dir(dir_, "carvix-zsh-1");
  ::umask(old_umask);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, dir_ / "carvix-zsh-1");
  EXPECT_EQ(mode_of(*made), 0700u);
  EXPECT_EQ(create_private_dir(dir_, "carvix-zsh-1").error(), "File exists (os error 17)");
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(create_private_dir(dir_, bad).error(), std::string("Invalid folder name: ") + bad);
  }

  set_env("TMPDIR", dir_.c_str());
  auto first = make_private_temp_dir("carvix-pastes-");
  auto second = make_private_temp_dir("carvix-pastes-");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), *user_temp_dir());
  EXPECT_TRUE(first->filename().string().starts_with("carvix-pastes-"));
  EXPECT_EQ(mode_of(*first), 0700u);
}

}  // namespace
}  // namespace carvix
