/*
 * Checks how a second start finds the first over a local socket and asks it to show itself, and
 * which folders and sockets are accepted for that. The tests use real sockets and folders inside a
 * temporary directory, with modes and owners set by hand. Environment variables are changed for
 * one scope at a time, so the cases do not affect each other. The cases that need a second user
 * hand files over with chown and therefore run only as root.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/windowed/single_instance.h"
#include "qt_test_app.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

TEST(SingleInstance, SecondStartAsksTheFirstToShow) {
    testing::qt_test_app();
    testing::TempDir dir;
    // A path as the name keeps the socket out of the shared temporary folder.
    const QString name = QString::fromStdString(dir.file("instance"));

    SingleInstance nobody(name);
    // Nobody listens on the name yet, so this start would be the first.
    EXPECT_FALSE(nobody.notify_running_instance());

    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    first.accept_show_requests();
    QSignalSpy shown(&first, &SingleInstance::show_requested);

    SingleInstance second(name);
    EXPECT_TRUE(second.notify_running_instance());
    // The request arrives through the event loop, so events must run before the signal can be
    // counted.
    EXPECT_TRUE(testing::run_events_until([&] { return shown.count() == 1; }));

    // A socket file left by a crashed run does not stop the next one from listening.
    SingleInstance stale(name);
    // The first instance has not been closed, so its socket file is still in place when this one
    // takes over the name.
    EXPECT_TRUE(stale.listen());
    first.close();
    stale.close();
    // With both listeners closed the name is free again, and the same object that succeeded before
    // now finds no one.
    EXPECT_FALSE(second.notify_running_instance());
}

constexpr uid_t OTHER_USER = 65534;  // "nobody"

// Sets or removes an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied before the change, because the pointer from getenv may not stay
    // valid after it.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) quillane::testing::set_env(name, value->c_str());
        else quillane::testing::set_env(name, std::nullopt);
    }
    // A variable that was unset is removed again, not left as an empty string.
    ~ScopedEnv() {
        if (old_) quillane::testing::set_env(name_, old_->c_str());
        else quillane::testing::set_env(name_, std::nullopt);
    }
    // A copy would restore the variable a second time, at the wrong moment.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The mode is set separately because the umask would cut bits from a newly created folder. A group
// of -1 leaves the group unchanged, and giving the folder to another owner needs root.
std::string make_folder(const std::filesystem::path& path, mode_t mode, std::optional<uid_t> owner = {}) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    if (owner) {
        EXPECT_EQ(::chown(path.c_str(), *owner, static_cast<gid_t>(-1)), 0);
    }
    return path.string();
}

TEST(SingleInstance, OnlyAFolderOfThisUserThatNoOneElseMayEnterIsPrivate) {
    testing::TempDir dir;
    const uid_t me = ::geteuid();
    EXPECT_TRUE(is_private_folder(make_folder(dir.path() / "mine", 0700), me));
    EXPECT_FALSE(is_private_folder(make_folder(dir.path() / "open", 0755), me));
    // Even the bare right to enter, given to the group alone, is enough to refuse the folder.
    EXPECT_FALSE(is_private_folder(make_folder(dir.path() / "group", 0710), me));
    std::filesystem::create_directory_symlink(dir.path() / "mine", dir.path() / "link");
    // The link leads to the folder accepted above, so it is refused for being a link.
    EXPECT_FALSE(is_private_folder((dir.path() / "link").string(), me));
    EXPECT_FALSE(is_private_folder((dir.path() / "missing").string(), me));
    // The same folder fails once a different user is asked about.
    EXPECT_FALSE(is_private_folder((dir.path() / "mine").string(), me + 1));
}

TEST(SingleInstance, TheSocketFolderIsTheSessionFolderOrAPrivateOneOfOurOwn) {
    testing::TempDir dir;
    const std::string temp = make_folder(dir.path() / "tmp", 0777);
    // The expected name ends in the user id, so user 1000 gets quillane-1000 under the temporary
    // folder.
    const std::string fallback = temp + "/quillane-" + std::to_string(::geteuid());
    // Stays set for the whole test, while each block below changes only the session folder.
    ScopedEnv tmpdir("TMPDIR", temp);
    {
        SCOPED_TRACE("a private session folder");
        ScopedEnv runtime("XDG_RUNTIME_DIR", make_folder(dir.path() / "run", 0700));
        EXPECT_EQ(private_socket_folder(), (dir.path() / "run").string());
    }
    {
        SCOPED_TRACE("a session folder others may enter");
        ScopedEnv runtime("XDG_RUNTIME_DIR", make_folder(dir.path() / "shared-run", 0755));
        EXPECT_EQ(private_socket_folder(), fallback);
        // Nothing in the test has made this folder, so the call above must have created it with
        // mode 0700. lstat looks at the entry itself and would not follow a link.
        struct stat info {};
        ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    {
        SCOPED_TRACE("no session folder, our folder opened up");
        ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        ::chmod(fallback.c_str(), 0755);
        // The folder left by the previous block is ours, so it is closed to others again and used,
        // not refused.
        EXPECT_EQ(private_socket_folder(), fallback);
        EXPECT_TRUE(is_private_folder(fallback, ::geteuid()));
    }
    if (::geteuid() != 0) return;  // the rest needs a folder of another user
    {
        SCOPED_TRACE("the fallback name taken by another user first");
        ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        // Our own folder has to go first, so that the name can belong to the other user.
        std::filesystem::remove_all(fallback);
        make_folder(fallback, 0777, OTHER_USER);
        // An empty result means no folder is used, even though this one is open to everybody.
        EXPECT_EQ(private_socket_folder(), "");
        SingleInstance instance;  // runs without the single-instance check
        EXPECT_FALSE(instance.notify_running_instance());
        EXPECT_FALSE(instance.listen());
    }
}

TEST(SingleInstance, ASocketOfAnotherUserIsNotOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a socket to another user";
    testing::qt_test_app();
    testing::TempDir dir;
    const QString name = QString::fromStdString(dir.file("instance"));
    SingleInstance theirs(name);
    ASSERT_TRUE(theirs.listen());
    theirs.accept_show_requests();
    QSignalSpy shown(&theirs, &SingleInstance::show_requested);
    // Only the owner of the socket file changes. The server behind it still listens, so a refusal
    // below comes from the owner check and not from a dead socket.
    ASSERT_EQ(::chown(name.toStdString().c_str(), OTHER_USER, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(socket_is_ours(name.toStdString(), ::geteuid()));

    SingleInstance second(name);
    EXPECT_FALSE(second.notify_running_instance());
    // Ours replaces it, and from then on a second start finds ours.
    SingleInstance mine(name);
    // Listening puts a new socket file of this user under the same name.
    EXPECT_TRUE(mine.listen());
    EXPECT_TRUE(socket_is_ours(name.toStdString(), ::geteuid()));
    EXPECT_TRUE(second.notify_running_instance());
    // Lets any request that did reach the other server be counted before the check for zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 0);
    mine.close();
    theirs.close();
}

}  // namespace
}  // namespace quillane
