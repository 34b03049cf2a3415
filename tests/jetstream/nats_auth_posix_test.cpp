// The sign-in file of the nats:// rules: each form read, a file that others
// may read refused, and no secret in any error text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "daemon/jetstream/nats_auth.h"
#include "platform/errors.h"
#include "support/temp_dir.h"

namespace hv::test {
namespace {

// Every call in one folder writes the same file. The mode is set by chmod because a mode given at
// creation would be cut by the umask and ignored for a file that already exists.
std::string Write(const TempDir& dir, const std::string& text, mode_t mode) {
  const std::string path = dir / "auth";
  WriteFile(path, text);
  ::chmod(path.c_str(), mode);
  return path;
}

// An empty result means the file was read without an Exception; in the table below that fails the
// row, since no expected text is found in an empty string.
std::string ErrorOf(const std::string& path) {
  NatsSignIn settings;
  try {
    ReadNatsAuth(path, settings);
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

TEST(NatsAuth, reads_user_and_password_token_or_creds) {
  TempDir dir;
  NatsSignIn settings;
  // Only the first space splits the key from its value, so the password keeps its own.
  ReadNatsAuth(Write(dir, "# collectors\nuser edge\npassword s3cret word\n", 0600), settings);
  EXPECT_EQ(settings.user, "edge");
  EXPECT_EQ(settings.password, "s3cret word");
  NatsSignIn token;
  ReadNatsAuth(Write(dir, "token abc\r\n", 0600), token);
  EXPECT_EQ(token.token, "abc");
  NatsSignIn creds;
  ReadNatsAuth(Write(dir, "creds /etc/hvsyslog/edge.creds\n", 0400), creds);
  EXPECT_EQ(creds.creds_file, "/etc/hvsyslog/edge.creds");
}

TEST(NatsAuth, refuses_a_file_others_may_read_and_forms_it_cannot_use) {
  TempDir dir;
  // The first two rows hold a form that is accepted at 0600, so the mode alone causes their
  // refusal; 0660 shows that group access counts too.
  const struct {
    const char* text;
    mode_t mode;
    const char* error;
  } rows[] = {
      {"token t0psecret\n", 0644, "other users may read the file"},
      {"token t0psecret\n", 0660, "other users may read the file"},
      {"user u\n", 0600, "user without a password"},
      {"password t0psecret\n", 0600, "password without a user"},
      {"token t0psecret\ncreds /x\n", 0600, "give one of"},
      {"tokn t0psecret\n", 0600, "line 1: unknown key"},
      {"# nothing\n", 0600, "names no user, token or creds"},
  };
  for (const auto& row : rows) {
    const std::string error = ErrorOf(Write(dir, row.text, row.mode));
    EXPECT_NE(error.find(row.error), std::string::npos) << row.text << " -> " << error;
    // For the misspelt key this means the error gives the line number without quoting the line.
    EXPECT_EQ(error.find("t0psecret"), std::string::npos) << error;
  }
  EXPECT_NE(ErrorOf(dir / "missing").find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace hv::test
