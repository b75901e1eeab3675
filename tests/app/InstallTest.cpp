// `cmake --install` of the desktop program into a scratch prefix and the
// Debian package made by CPack: what they put where, and what the desktop's
// and Debian's own tools make of it.
#include <gtest/gtest.h>

#include <QSvgRenderer>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ShellTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;
using namespace shelltest;

namespace {

// The same id names the desktop entry, the icon file and the metainfo.
const std::string kId = "org.example.lumitag";

// Reads the whole file; a file that cannot be opened gives "".
std::string TextOf(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstallTest : public ::testing::Test {
protected:
    // Installs the component into prefix, under destDir when it is not empty.
    void Install(const std::string& prefix, const std::string& destDir = {})
    {
        std::vector<std::string> command;
        // Prefixing env passes DESTDIR to cmake, which then stages the files under destDir
        // followed by the prefix.
        if (!destDir.empty())
            command = {"env", "DESTDIR=" + destDir};
        for (const char* argument : {LUMITAG_CMAKE_COMMAND, "--install", LUMITAG_BINARY_DIR, "--prefix"})
            command.push_back(argument);
        command.push_back(prefix);
        command.push_back("--component");
        command.push_back("desktop");
        const auto result = RunCommand(command);
        // A failed ASSERT only ends this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(result.status, 0) << result.output << result.errors;
    }
    ScratchDir scratch;
};

TEST_F(InstallTest, PutsTheProgramItsEntryIconAndMetainfoInTheStandardPlaces)
{
    const std::string prefix = scratch.file("usr");
    ASSERT_NO_FATAL_FAILURE(Install(prefix));

    const std::string program = prefix + "/bin/lumitag";
    const std::string entry = prefix + "/share/applications/" + kId + ".desktop";
    const std::string icon = prefix + "/share/icons/hicolor/scalable/apps/" + kId + ".svg";
    const std::string metainfo = prefix + "/share/metainfo/" + kId + ".metainfo.xml";
    // The installed program must be executable by any user, not only its owner.
    EXPECT_TRUE((fs::status(program).permissions() & fs::perms::others_exec) != fs::perms::none);

    auto values = EntryValues(entry);
    EXPECT_EQ(values["Exec"], "lumitag %f");
    EXPECT_EQ(values["MimeType"], "image/jpeg;") << "never a candidate for opening folders";
    EXPECT_EQ(values["Icon"], kId) << "the icon is found by its file name";
    EXPECT_EQ(values.count("NoDisplay"), 0u) << "the program is in the menu";
    // The validator is optional: without it the entry's values are still checked but the file is
    // not validated.
    if (HaveProgram("desktop-file-validate")) {
        EXPECT_EQ(ValidationErrors(entry), "");
    }

    const QSvgRenderer drawing(QString::fromStdString(icon));
    EXPECT_TRUE(drawing.isValid());
    EXPECT_EQ(drawing.viewBoxF().width(), drawing.viewBoxF().height()) << "an app icon is square";

    const std::string metadata = TextOf(metainfo);
    EXPECT_NE(metadata.find("<id>" + kId + "</id>"), std::string::npos);
    EXPECT_NE(metadata.find("<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>"), std::string::npos);
    EXPECT_NE(metadata.find("<release version=\"" LUMITAG_VERSION "\""), std::string::npos);
    if (HaveProgram("appstreamcli")) {
        // The tree check reads the metainfo, the entry it names and its icon together.
        const auto check = RunCommand({"appstreamcli", "validate-tree", "--no-net", prefix});
        EXPECT_EQ(check.status, 0) << check.output << check.errors;
    } else {
        // Prints a notice instead of skipping, so every check above still counts.
        std::cout << "appstreamcli is not installed: the metainfo is not validated\n";
    }
}

TEST_F(InstallTest, OnlyADirectInstallRefreshesTheEntryCache)
{
    LUMITAG_REQUIRE_PROGRAM("update-desktop-database");
    const std::string direct = scratch.file("direct");
    ASSERT_NO_FATAL_FAILURE(Install(direct));
    // A direct install writes mimeinfo.cache, which maps image/jpeg to the entry.
    const std::string cache = TextOf(direct + "/share/applications/mimeinfo.cache");
    EXPECT_NE(cache.find("image/jpeg=" + kId + ".desktop"), std::string::npos) << cache;

    // A staged install under DESTDIR gets the entry but no cache.
    ASSERT_NO_FATAL_FAILURE(Install("/usr/local", scratch.file("stage")));
    EXPECT_TRUE(fs::exists(scratch.file("stage/usr/local/share/applications/" + kId + ".desktop")));
    EXPECT_FALSE(fs::exists(scratch.file("stage/usr/local/share/applications/mimeinfo.cache")));
}

// ---- the Debian package

std::set<std::string> Lines(const std::string& text)
{
    // A sorted set of the non-empty lines; duplicate lines count once.
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.insert(line);
    return lines;
}

class PackageTest : public ::testing::Test {
protected:
    // Makes the package in the scratch folder; "" when that failed.
    std::string MakePackage()
    {
        const auto result = RunCommand({LUMITAG_CPACK_COMMAND, "-G", "DEB", "-B", scratch.path(), "--config",
                                        LUMITAG_BINARY_DIR "/CPackConfig.cmake"});
        // EXPECT rather than ASSERT, so the failure is recorded while the caller checks the
        // returned path.
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        // The file is named lumitag_<version>_<architecture>.deb, and "" is returned when it is
        // not there.
        const std::string package = scratch.file("lumitag_" LUMITAG_VERSION "_" + Architecture() + ".deb");
        return fs::exists(package) ? package : std::string();
    }
    static std::string Architecture()
    {
        std::string architecture = RunCommand({"dpkg", "--print-architecture"}).output;
        // Keeps only the first line, without its newline.
        return architecture.substr(0, architecture.find('\n'));
    }
    ScratchDir scratch;
};

TEST_F(PackageTest, HoldsBothProgramsTheirDocumentsAndNoMore)
{
    LUMITAG_REQUIRE_PROGRAM("dpkg-deb");
    const std::string package = MakePackage();
    ASSERT_FALSE(package.empty());

    // Regular files only: "tar tv" lines that start with "-".
    std::set<std::string> files;
    for (const auto& line : Lines(RunCommand({"dpkg-deb", "--contents", package}).output))
        if (line.front() == '-')
            files.insert(line.substr(line.find("./") + 1));
    const std::set<std::string> expected = {
        "/usr/bin/lumitag",
        "/usr/bin/lumitag-cli",
        "/usr/share/applications/" + kId + ".desktop",
        "/usr/share/icons/hicolor/scalable/apps/" + kId + ".svg",
        "/usr/share/metainfo/" + kId + ".metainfo.xml",
        "/usr/share/man/man1/lumitag.1.gz",
        "/usr/share/man/man1/lumitag-cli.1.gz",
        "/usr/share/bash-completion/completions/lumitag-cli",
        "/usr/share/doc/lumitag/copyright",
        "/usr/share/doc/lumitag/changelog.gz",
    };
    // Exact equality: a missing file or any extra file fails the test.
    EXPECT_EQ(files, expected);

    // The libraries the programs link, as dpkg-shlibdeps names them, and the
    // plugin that draws the icon.
    const std::string depends = RunCommand({"dpkg-deb", "--field", package, "Depends"}).output;
    // The "(" after each library name requires a version constraint; libqt6svg6 is only required
    // to appear.
    for (const char* library : {"libc6 (", "libqt6core6 (", "libqt6widgets6 (", "libjpeg62-turbo (", "libqt6svg6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;

    const std::string unpacked = scratch.file("root");
    ASSERT_EQ(RunCommand({"dpkg-deb", "--extract", package, unpacked}).status, 0);
    EXPECT_EQ(EntryValues(unpacked + "/usr/share/applications/" + kId + ".desktop")["MimeType"], "image/jpeg;");
    EXPECT_NE(TextOf(unpacked + "/usr/share/doc/lumitag/copyright").find("License: GPL-3+"), std::string::npos);
    EXPECT_NE(TextOf(unpacked + "/usr/share/metainfo/" + kId + ".metainfo.xml")
                  .find("<project_license>GPL-3.0-or-later</project_license>"),
              std::string::npos);

    if (!HaveProgram("lintian"))
        GTEST_SKIP() << "lintian is not installed: the package is not checked";
    // With "--fail-on error,warning", warnings fail the check as well as errors.
    const auto lint = RunCommand({"lintian", "--fail-on", "error,warning", package});
    EXPECT_EQ(lint.status, 0) << lint.output << lint.errors;
}

TEST(Completion, OffersCommandsOptionsAndPhotos)
{
    const std::string script = "/usr/share/bash-completion/bash_completion";
    // Without the system completion script, the test is skipped rather than failed.
    if (!fs::exists(script))
        GTEST_SKIP() << "bash-completion is not installed (scripts/install-deps.sh): skipping";
    ScratchDir folder;
    fs::create_directories(folder.file("sub"));
    // Empty files are enough: completion looks only at their names.
    for (const char* name : {"a.jpg", "b.JPEG", "notes.txt", "captions.csv", "captions.tsv"})
        std::ofstream(folder.file(name));

    // Completes one command line as bash does at the end of the line.
    const std::string driver = R"(
source "$1"; source "$2"; cd "$3"
complete_line() {
  COMP_LINE=$1; COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<< "$1"; [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
  _lumitag_cli lumitag-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}
complete_line "$4")";
    // After "set --artist Anne " only the photos (both spellings of the extension) and folders are
    // offered. After "list " only the folder is offered. "import " offers the text files and the
    // folder but no photos. "--pattern " and "undo " offer nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"lumitag-cli ", "--help --version date-from-name import list rename set shift show trace undo"},
        {"lumitag-cli re", "rename"},
        {"lumitag-cli list --", "--help --json --recursive --tsv"},
        {"lumitag-cli rename --language ", "en fr"},
        {"lumitag-cli rename --pattern ", ""},
        {"lumitag-cli set --artist Anne ", "a.jpg b.JPEG sub"},
        {"lumitag-cli list ", "sub"},
        {"lumitag-cli undo --", "--apply --help --json --list --tsv"},
        {"lumitag-cli undo ", ""},
        {"lumitag-cli import ", "captions.csv captions.tsv notes.txt sub"},
    };
    for (const auto& [line, expected] : cases) {
        // The second "bash" becomes $0, so the script, the completion file, the folder and the
        // line become $1 to $4 of the driver.
        const auto result = RunCommand({"bash", "-c", driver, "bash", script,
                                        LUMITAG_SOURCE_DIR "/cli/lumitag-cli.bash", folder.path(), line});
        // printf and paste always print one line, so an empty reply still ends in "\n".
        EXPECT_EQ(result.output, expected + "\n") << line << result.errors;
    }
}

}  // namespace
