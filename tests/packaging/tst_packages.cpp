/*
 * Builds the Debian packages from the finished build tree, unpacks them into a scratch folder and
 * tests the programs found there instead of those in the build tree. The suite's setup does the
 * packing once, and the cases share the unpacked tree through the static scratch path. They check
 * that programs start with their own libraries, that the service files are in place, and that the
 * packaged server answers a health check and a login.
 */
#include <ServerFixture.h>
#include <TestClient.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Goes through a shell because the callers need cd, pipes and redirection; they put paths in
// single quotes so that blanks in them survive.
ServerFixture::CommandResult sh(const std::string &command)
{
    return ServerFixture::runCommand({"/bin/sh", "-c", command});
}

class Packages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string build = std::getenv("ZUV_BUILD_DIR");
        // The process id in the name keeps two test runs at the same time out of each other's
        // folder.
        scratch = fs::temp_directory_path() / ("zuv-packages-" + std::to_string(getpid()));
        fs::create_directories(scratch / "root");
        auto made = sh("cd '" + scratch.string() + "' && cpack -G DEB --config '" + build
                       + "/CPackConfig.cmake' -B '" + scratch.string() + "'");
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        // The underscore ends the package name in a Debian file name, so a package called
        // zuvozuri-extra would not be taken for zuvozuri.
        for (const char *name : {"dazarova-server_", "zuvozuri_"}) {
            bool found = false;
            for (const auto &e : fs::directory_iterator(scratch))
                if (e.path().filename().string().rfind(name, 0) == 0
                    && e.path().extension() == ".deb") {
                    // Extracting with -x writes the files without installing anything or running
                    // package scripts, so no root rights are needed. Both packages go into the
                    // same root, as on a real system.
                    auto x = sh("dpkg-deb -x '" + e.path().string() + "' '"
                                + (scratch / "root").string() + "'");
                    ASSERT_EQ(x.status, 0) << x.err;
                    found = true;
                }
            ASSERT_TRUE(found) << name;
        }
    }
    static void TearDownTestSuite()
    {
        // Setting this variable keeps the unpacked tree for inspection after the run.
        if (!std::getenv("ZUV_KEEP_FIXTURE"))
            fs::remove_all(scratch);
    }
    static std::string installed(const std::string &relative)
    {
        return (scratch / "root/opt/zuvozuri" / relative).string();
    }

    static fs::path scratch;
};
fs::path Packages::scratch;

TEST_F(Packages, ProgramsRunFromTheUnpackedTree)
{
    struct Case
    {
        std::string program;
        std::string version;
    };
    for (const Case &c :
         {Case {"bin/dazarova-server", "dazarova-server"}, Case {"bin/task-host", "task-host"}}) {
        SCOPED_TRACE(c.program);
        // No display and no library path: the programs find their own libraries.
        auto r = ServerFixture::runCommand({"/usr/bin/env", "-u", "LD_LIBRARY_PATH", "-u",
                                            "DISPLAY", installed(c.program), "--version"});
        EXPECT_EQ(r.status, 0) << r.err;
        // regex_match has to cover the whole output, and the dot does not match a line break, so
        // exactly one line is accepted: "task-host 1.2.3" passes, an extra warning line does not.
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.version + " [0-9]+\\.[0-9]+.*\n")))
            << r.out;
    }
    // Every library of the client resolves inside the unpacked tree, none in the build tree.
    const std::string build = std::getenv("ZUV_BUILD_DIR");
    for (const char *file : {"bin/task-host", "lib/libZUvOzuri.so", "lib/libsuite.so"}) {
        SCOPED_TRACE(file);
        auto ldd = sh("env -u LD_LIBRARY_PATH ldd '" + installed(file) + "'");
        EXPECT_EQ(ldd.status, 0);
        // ldd can succeed even when a library is missing, so its text has to be searched as well
        // as its status.
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
        EXPECT_EQ(ldd.out.find(build), std::string::npos) << ldd.out;
        EXPECT_NE(ldd.out.find("libplatform.so => " + installed("")), std::string::npos) << ldd.out;
    }
}

TEST_F(Packages, ServiceFilesAreInPlace)
{
    const fs::path root = scratch / "root";
    EXPECT_TRUE(fs::exists(root / "etc/dazarova/dazarova-server.toml"));
    const fs::path unit = root / "lib/systemd/system/dazarova-server.service";
    ASSERT_TRUE(fs::exists(unit));
    // The unit's program is the packaged one.
    auto exec = sh("sed -n 's/^ExecStart=\\([^ ]*\\).*/\\1/p' '" + unit.string() + "'");
    // The sed command prints one line for each ExecStart entry, cut at the first blank, so this
    // also fails if there are none or several.
    EXPECT_EQ(exec.out, "/opt/zuvozuri/bin/dazarova-server\n");
    // Where systemd-analyze is not installed the command prints nothing and the check passes.
    // Otherwise messages about the missing service user and similar limits of an unpacked tree are
    // filtered out, and what remains counts as an error; "|| true" covers grep's failure status
    // when no line is left.
    auto verify = sh("command -v systemd-analyze >/dev/null || exit 0; systemd-analyze verify "
                     "--root='"
                     + root.string() + "' '" + unit.string()
                     + "' 2>&1 | grep -v "
                       "-e 'dazarova.*user' -e 'Failed to' -e '^$' || true");
    EXPECT_EQ(verify.out, "");
}

TEST_F(Packages, UnpackedServerAnswersHealthAndLogin)
{
    const std::string server = installed("bin/dazarova-server");
    // Has to be set before the fixture starts its server, and replaces a value already present.
    setenv("ZUV_SERVER_BIN", server.c_str(), 1); // the fixture now runs the packaged server
    ServerFixture fx;
    ServerFixture::Options o;
    o.demo = true;
    fx.start(o);
    auto health = ServerFixture::runCommand({server, "--health-check", fx.address()});
    EXPECT_EQ(health.status, 0);
    EXPECT_EQ(health.out, "SERVING\n");
    TestClient c(fx.address());
    pb::OpenSessionReply rep;
    auto st = c.login("JPEREZ", o.demoPassword, "main", &rep);
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_EQ(rep.user_code(), "JPEREZ");
}

} // namespace
