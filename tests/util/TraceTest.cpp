/*
 * Tests of the trace file. TTraceWriter starts the file anew at its first write in a run and
 * appends afterwards, escapes bytes that are not UTF-8, and counts a failed open as the start of
 * the run. WriteTrace writes to the desktop, or to the current folder when there is no desktop,
 * and cuts long messages; ScratchHome is ScratchDesktop used as a scratch home.
 */
#include "util/kivUtil.h"

#include "support/ScratchDesktop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kivUtil;
using testsupport::ReadText;
using testsupport::ScratchDir;

using ScratchHome = testsupport::ScratchDesktop;

TEST(TraceWriter, FirstWriteOfARunStartsTheFileAnewAndLaterOnesAppend)
{
    ScratchDir dir;
    const std::string path = dir.file("trace.txt");
    // Text from an earlier run is already in the file, so the run's first Write must replace it.
    testsupport::WriteText(path, "from an earlier run\n");
    {
        TTraceWriter run;
        run.Write(path, "first\n");
        run.Write(path, "second\n");
        EXPECT_EQ(ReadText(path), "first\nsecond\n");
    }
    TTraceWriter nextRun;
    nextRun.Write(path, "third\n");
    EXPECT_EQ(ReadText(path), "third\n");
    // WriteHeader starts the file anew even after the run's first write: the third line is
    // replaced by the title line and a blank line.
    nextRun.WriteHeader(path);
    nextRun.Write(path, "after the header\n");
    EXPECT_EQ(ReadText(path), "Lumitag TRACE FILE\n\nafter the header\n");
}

TEST(TraceWriter, TheFileStaysUtf8WhateverBytesAMessageCarries)
{
    ScratchDir dir;
    const std::string path = dir.file("trace.txt");
    TTraceWriter run;
    // Raw header bytes, a Latin-1 letter, a cut sequence, and UTF-8 text.
    run.Write(path, "First bytes are: \xFF\xD8\xFF\xE1 No\xEBl \xC3\n");
    run.Write(path, "Noël à 45°\\x41\n");
    EXPECT_EQ(ReadText(path), "First bytes are: \\xFF\\xD8\\xFF\\xE1 No\\xEBl \\xC3\n"
                              "Noël à 45°\\x41\n");
}

TEST(TraceWriter, AFileThatCannotBeOpenedLosesTheMessageOnly)
{
    ScratchDir dir;
    TTraceWriter run;
    run.Write(dir.file("no-such-folder/trace.txt"), "lost\n");
    // The run has started: the next message appends instead of truncating.
    const std::string path = dir.file("trace.txt");
    testsupport::WriteText(path, "kept\n");
    run.Write(path, "appended\n");
    EXPECT_EQ(ReadText(path), "kept\nappended\n");
}

TEST(WriteTrace, WritesLumitagTraceOnTheDesktop)
{
    ScratchHome home;
    std::filesystem::create_directory(home.dir.file("Desktop"));
    const std::string expectedPath = home.dir.file("Desktop/Lumitag-trace.txt");
    ASSERT_EQ(TraceFilePath(), expectedPath);

    WriteTrace();
    WriteTrace("%s: %d%%\n", "Noël", 50);
    WriteTrace("%s", std::string(5000, 'x').c_str());
    const std::string text = ReadText(expectedPath);
    // WriteTrace with no arguments writes the header, %% gives a single percent sign, and the
    // 5000-byte message is cut to 4095 bytes.
    EXPECT_EQ(text, "Lumitag TRACE FILE\n\nNoël: 50%\n" + std::string(4095, 'x'));
}

TEST(WriteTrace, UsesTheCurrentFolderWhenThereIsNoDesktop)
{
    ScratchHome home;
    ScratchDir work;
    testsupport::ScopedCurrentFolder inWork(work.path());
    // With no Desktop folder in the scratch home, the trace path is a bare name taken relative to
    // the current folder.
    EXPECT_EQ(TraceFilePath(), "Lumitag-trace.txt");
    WriteTrace();
    EXPECT_EQ(ReadText(work.file("Lumitag-trace.txt")), "Lumitag TRACE FILE\n\n");
}
