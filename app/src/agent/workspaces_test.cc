/*
 * Pins down the format of agents.json and the behaviour of the workspace operations. The parse
 * tests work on text alone and compare complete error messages, including line and column. The
 * fixture tests run the operations on a folder of their own and compare the exact file text, so a
 * change in key order, indentation or defaults shows up here. The last test covers records and
 * patches given as JSON values.
 */
#include "agent/workspaces.h"

#include <fstream>

#include <gtest/gtest.h>

#include "agent/transcripts.h"

namespace carvix {
namespace {

namespace fs = std::filesystem;

// Holds the required keys and no optional ones. Tests add more keys by inserting text just before
// the closing brace.
const std::string kRecord =
    R"({"id":"a","repoPath":"/r","worktreePath":"/w","branch":"b","runtime":"codex","task":"t","status":"running","createdAt":1})";

// The 1-based column of the character at a 0-based index of a one-line text.
std::string column_at(std::size_t index) { return std::to_string(index + 1); }

TEST(WorkspacesParse, ErrorsWithPositions) {
  // Lacks only createdAt, which is noticed at the record's closing brace, the character that
  // find("}]") locates.
  const std::string missing =
      R"({"workspaces":[{"id":"a","repoPath":"/r","worktreePath":"/w","branch":"b","runtime":"c","task":"t","status":"running"}]})";
  // Other required keys are missing too, but the bad status is met first. The error points at the
  // closing quote of RUNNING, index 42 and so column 43.
  const std::string unknown_status = R"({"workspaces":[{"id":"a","status":"RUNNING"}]})";
  // The second key is refused as soon as its name is read: its closing quote has index 21, so
  // column 22.
  const std::string duplicate = R"({"version":1,"version":2})";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {missing, "missing field `createdAt` at line 1 column " + column_at(missing.find("}]"))},
      {unknown_status,
       "unknown variant `RUNNING`, expected one of `queued`, `running`, `waiting-input`, `completed`, `errored`, "
       "`paused`, `archived` at line 1 column " +
           column_at(unknown_status.find("G\"") + 1)},
      {duplicate, "duplicate field `version` at line 1 column " + column_at(duplicate.rfind("n\"") + 1)},
      {"{} x", "trailing characters at line 1 column 4"},
      {R"({"workspaces":null})", "invalid type: null, expected a sequence at line 1 column 18"},
      {"true", "invalid type: boolean `true`, expected struct WorkspacesFile at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_workspaces_file(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(WorkspacesParse, AcceptsWhatTheFormatAllows) {
  auto empty = parse_workspaces_file("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->version, 0u);
  EXPECT_TRUE(empty->workspaces.empty());

  std::string record = kRecord;
  // A null optional reads as absent, unknown keys are skipped whatever their value, and createdAtX
  // must not be taken for a second createdAt.
  record.insert(record.size() - 1, R"(,"label":null,"unknownKey":[1,2],"createdAtX":3,"exitCode":-5)");
  auto file = parse_workspaces_file(R"({"version":7,"other":true,"workspaces":[)" + record + "]}");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->version, 7u);
  ASSERT_EQ(file->workspaces.size(), 1u);
  EXPECT_FALSE(file->workspaces[0].label);
  EXPECT_EQ(file->workspaces[0].exit_code, -5);

  // 2147483648 is one more than a 32-bit signed integer holds, and 1.5 is not an integer; neither
  // is rounded or cut to fit.
  for (const std::string bad : {R"("exitCode":2147483648)", R"("startedAt":1.5)"}) {
    std::string text = kRecord;
    text.insert(text.size() - 1, "," + bad);
    EXPECT_FALSE(parse_workspaces_file(R"({"workspaces":[)" + text + "]}")) << bad;
  }
}

// Gives a test its own folder path but does not create the folder, so a test starts in the state
// of a first run.
class WorkspacesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("carvix-workspaces-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file_text() {
    std::ifstream in(dir_ / "agents.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Leaves the optional fields empty. The quotes in the task exercise JSON escaping, and the
  // negative time shows that created_at is signed.
  AgentWorkspace record(std::string id) {
    AgentWorkspace w;
    w.id = std::move(id);
    w.repo_path = "/repo";
    w.worktree_path = "/repo/wt";
    w.branch = "agent/x";
    w.runtime = "codex";
    w.task = "do \"it\"";
    w.status = "running";
    w.created_at = -1;
    return w;
  }
  fs::path dir_;
};

TEST_F(WorkspacesFileTest, UpsertWritesTheFileAndListReadsIt) {
  auto missing = workspace_list(dir_);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_TRUE(missing->empty());
  // Listing must not create the file.
  EXPECT_FALSE(fs::exists(dir_ / "agents.json"));

  AgentWorkspace a = record("a");
  a.label = "first";
  ASSERT_TRUE(workspace_upsert(a, dir_));
  ASSERT_TRUE(workspace_upsert(record("b"), dir_));
  // The full text fixes the key order, the two-space indent, the missing final line feed and the
  // version raised from 0 to 1.
  EXPECT_EQ(file_text(),
            "{\n  \"version\": 1,\n  \"workspaces\": [\n    {\n      \"id\": \"a\",\n      \"repoPath\": \"/repo\",\n"
            "      \"worktreePath\": \"/repo/wt\",\n      \"branch\": \"agent/x\",\n      \"runtime\": \"codex\",\n"
            "      \"task\": \"do \\\"it\\\"\",\n      \"status\": \"running\",\n      \"createdAt\": -1,\n"
            "      \"label\": \"first\"\n    },\n    {\n      \"id\": \"b\",\n      \"repoPath\": \"/repo\",\n"
            "      \"worktreePath\": \"/repo/wt\",\n      \"branch\": \"agent/x\",\n      \"runtime\": \"codex\",\n"
            "      \"task\": \"do \\\"it\\\"\",\n      \"status\": \"running\",\n      \"createdAt\": -1\n    }\n  ]\n}");

  ASSERT_TRUE(workspace_upsert(record("a"), dir_));  // replaced in place, label gone
  auto list = workspace_list(dir_);
  ASSERT_EQ(list->size(), 2u);
  // Still first in the list although it was written last.
  EXPECT_EQ((*list)[0], record("a"));
  EXPECT_EQ(workspace_to_json((*list)[0]).dump(),
            R"({"id":"a","repoPath":"/repo","worktreePath":"/repo/wt","branch":"agent/x","runtime":"codex","task":"do \"it\"","status":"running","createdAt":-1})");
}

// Covers a patch that hits, a patch for an unknown id that must leave the file unchanged, and a
// delete that also removes the transcript.
TEST_F(WorkspacesFileTest, PatchAndDelete) {
  ASSERT_TRUE(workspace_upsert(record("a"), dir_));
  AgentWorkspacePatch patch;
  patch.status = "completed";
  // Zero is a real exit code here, distinct from an absent one.
  patch.exit_code = 0;
  auto changed = workspace_patch("a", patch, dir_);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->status, "completed");
  EXPECT_EQ(changed->exit_code, 0);

  const std::string before = file_text();
  EXPECT_EQ(workspace_patch("zz", patch, dir_).error(), "Workspace zz not found");
  EXPECT_EQ(file_text(), before);

  auto transcript = *transcript_path("a", dir_);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // delete.
  std::ofstream(transcript) << "output";
  ASSERT_TRUE(workspace_delete("a", dir_));
  EXPECT_TRUE(workspace_list(dir_)->empty());
  EXPECT_FALSE(fs::exists(transcript));
  // Deleting the last record leaves a file with an empty list; the file itself stays.
  EXPECT_EQ(file_text(), "{\n  \"version\": 1,\n  \"workspaces\": []\n}");
}

TEST_F(WorkspacesFileTest, UnreadableFileFailsEveryOperationAndStaysAsItIs) {
  fs::create_directories(dir_);
  // Creates a file of zero length. Unlike a missing file it is a parse error, so the upsert has to
  // fail without writing.
  std::ofstream(dir_ / "agents.json") << "";
  EXPECT_EQ(workspace_list(dir_).error(),
            "Failed to parse agents.json: EOF while parsing a value at line 1 column 0");
  EXPECT_FALSE(workspace_upsert(record("a"), dir_));
  EXPECT_EQ(file_text(), "");
}

TEST(WorkspaceArguments, PatchAndRecordFromCommandArguments) {
  // The null status stays unset and the id is ignored, as it is not part of a patch.
  auto patch = workspace_patch_from_json(Json{{"status", nullptr}, {"label", "x"}, {"id", "ignored"}});
  ASSERT_TRUE(patch) << patch.error();
  EXPECT_FALSE(patch->status);
  EXPECT_EQ(patch->label, "x");
  EXPECT_EQ(workspace_patch_from_json(Json{{"status", "Done"}}).error(),
            "unknown variant `Done`, expected one of `queued`, `running`, `waiting-input`, `completed`, `errored`, "
            "`paused`, `archived`");
  // With only id given, repoPath is the first required key found missing.
  EXPECT_EQ(workspace_from_json(Json{{"id", "a"}}).error(), "missing field `repoPath`");
}

}  // namespace
}  // namespace carvix
