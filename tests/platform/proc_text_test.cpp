// The parsers of /proc and /sys texts, on texts given inline: each one's result on good input and its
// failure value on malformed input; reading a text of many records whole.

#include "platform/linux/ProcText.h"
#include "platform/support/TwoPartPipe.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

using namespace platform;
using namespace platform::procfs;

// The summary line lists user, nice, system, idle, iowait, irq, softirq, steal, guest and
// guest_nice. The last two, 9 and 10 here, go into no counter: Linux already counts guest time
// within user and nice, so adding them would count it twice.
TEST(ProcText, CpuTicksMapLinuxStatesToFourCounters) {
    auto t = parseCpuTicks("cpu  10 2 30 400 5 6 7 8 9 10\ncpu0 1 1 1 1\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->user, 10u);
    EXPECT_EQ(t->nice, 2u);
    EXPECT_EQ(t->system, 30u + 6 + 7 + 8);  // system + irq + softirq + steal
    EXPECT_EQ(t->idle, 400u + 5);           // idle + iowait
}

TEST(ProcText, CpuTicksOfAnOldKernelWithFourCounters) {
    auto t = parseCpuTicks("cpu  1 2 3 4\n");
    ASSERT_TRUE(t);
    // The initialiser order is user, system, idle, nice, which is not the order of the text: "1 2
    // 3 4" has nice second, and here it stands last.
    EXPECT_EQ(*t, (CpuTicks{1, 3, 4, 2}));
}

// Malformed input gives an empty optional, not counters filled up to the bad field, so a caller
// cannot take half a line for a sample.
TEST(ProcText, CpuTicksFailures) {
    EXPECT_FALSE(parseCpuTicks(""));
    EXPECT_FALSE(parseCpuTicks("cpu0 1 2 3 4\n"));  // not the summary line
    EXPECT_FALSE(parseCpuTicks("cpu  1 2 3\n"));    // too few counters
    EXPECT_FALSE(parseCpuTicks("cpu  1 x 3 4\n"));
    // A minus sign must fail. Wrapped into an unsigned counter it would become a huge tick count.
    EXPECT_FALSE(parseCpuTicks("cpu  -1 2 3 4\n"));
}

TEST(ProcText, CountsCpuLines) {
    // The summary line has no digit after "cpu" and is not counted. The result is the number of
    // lines, not the highest index plus one: cpu0, cpu1 and cpu12 give 3, not 13.
    EXPECT_EQ(countCpuLines("cpu  1 2 3 4\ncpu0 1\ncpu1 1\ncpu12 1\nintr 3\n"), 3);
    EXPECT_EQ(countCpuLines("cpu  1 2 3 4\n"), 0);
    EXPECT_EQ(countCpuLines(""), 0);
}

// The first text gives 5 + 2 + 7 + 1 + 3 = 18. The scan count of 900 and the 40 major faults are
// large enough to show at once if they slipped into the sum.
TEST(ProcText, ReclaimCountSumsStolenAndSwappedPages) {
    // A current kernel, and an old one counting per zone; scans and faults take nothing.
    EXPECT_EQ(parseReclaimCount("pgscan_kswapd 900\npgsteal_kswapd 5\npgsteal_direct 2\npgsteal_anon 7\n"
                                "pgmajfault 40\npswpin 1\npswpout 3\n"),
              18u);
    // Names with a zone suffix count as well: 1 + 10 + 4 = 15.
    EXPECT_EQ(parseReclaimCount("pgsteal_kswapd_dma 1\npgsteal_kswapd_normal 10\npgsteal_direct_normal 4\n"), 15u);
    // Compressed swap and huge page events add 1 + 2 + 4 + 8 = 15. The values that count are
    // distinct powers of two, so a wrong total tells which one was missed.
    // thp_collapse_alloc_failed begins with a counted name and must still stay out, so a prefix
    // match will not do for that one.
    EXPECT_EQ(parseReclaimCount("zswpin 1\nzswpout 2\nzswpwb 50\nthp_collapse_alloc 4\nthp_collapse_alloc_failed 60\n"
                                "thp_underused_split_page 8\nthp_split_page 70\n"),
              15u);
    // A counter at 0 is a valid reading. It must stay distinct from a text that has none of the
    // counters, which gives no value.
    EXPECT_EQ(parseReclaimCount("pswpin 0\n"), 0u);
    EXPECT_FALSE(parseReclaimCount(""));
    EXPECT_FALSE(parseReclaimCount("nr_free_pages 10\npgscan_direct 3\n"));
    // A counted name with an unreadable value fails the text instead of adding 0.
    EXPECT_FALSE(parseReclaimCount("pgsteal_direct lots\n"));
}

TEST(ProcText, WholeTextsAreReadToTheirEndAndNeverCut) {
    QTemporaryDir dir;
    const int dirFd = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    {
        // The text comes from a pipe in two parts, so a reader that took one short read for the
        // end would return just "pswpin 1". The last check confirms that the split really took
        // place; without it the test could pass on an undivided text.
        TwoPartPipe list(dir.path().toStdString() + "/vmstat", "pswpin 1\n", "pswpout 2\n");
        EXPECT_EQ(readWhole(dirFd, "vmstat", 64), "pswpin 1\npswpout 2\n");
        EXPECT_TRUE(list.split());
    }
    // The QFile is destroyed when the lambda returns, which flushes and closes it, so the text is
    // on disk before readWhole opens it. A failing ASSERT_TRUE in here leaves the lambda, not the
    // whole test.
    const auto write = [&](const char* name, std::string_view text) {
        QFile file(dir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    };
    write("fits", "0123456789abcdef");
    write("long", "0123456789abcdefg");
    // The limit is inclusive: 16 bytes fit a limit of 16.
    EXPECT_EQ(readWhole(dirFd, "fits", 16), "0123456789abcdef");
    // One byte more gives no text at all. The first 16 bytes would look like a complete text and
    // could end in the middle of a number.
    EXPECT_EQ(readWhole(dirFd, "long", 16), std::nullopt);
    EXPECT_EQ(readWhole(dirFd, "absent", 16), std::nullopt);
    ::close(dirFd);
}

// "Inactive" is also the start of "Inactive(file)", so a key has to match up to its colon.
// Otherwise 9 and 5 could be mixed up.
TEST(ProcText, MemInfoReadsTheKeysItNeedsAndNoPrefixLookAlikes) {
    const MemInfo m = parseMemInfo("MemTotal:  100 kB\nActive(file):  7 kB\nInactive:  9 kB\nInactive(file): 5 kB\n"
                                   "SwapTotal: 0 kB\nSwapFree: 0 kB\nZswapped: 99 kB\n");
    EXPECT_EQ(m.memTotal, 100u);
    EXPECT_EQ(m.activeFile, 7u);
    EXPECT_EQ(m.inactive, 9u);
    EXPECT_EQ(m.inactiveFile, 5u);
    // A key present with 0 holds 0, while a key that does not occur, such as MemAvailable here,
    // stays unset. pageCounts relies on that difference.
    EXPECT_EQ(m.swapTotal, 0u);
    EXPECT_FALSE(m.memAvailable);
    EXPECT_FALSE(m.zswap);  // "Zswapped" is another line
}

TEST(ProcText, PageCountsFollowTheDesignMapping) {
    MemInfo m;
    m.memTotal = 1000;
    m.memAvailable = 400;
    m.memFree = 100;
    m.inactive = 200;
    m.activeFile = 30;
    m.inactiveFile = 70;
    m.unevictable = 10;
    m.sUnreclaim = 20;
    m.kernelStack = 30;
    m.pageTables = 40;
    m.zswap = 50;
    // The second argument is in bytes while the MemInfo fields are in kB. 25 * 1024 bytes make 25
    // pages, which join the 50 of zswap to give 75 compressed.
    auto c = pageCounts(m, 25 * 1024, 1024);  // 1 kB pages to keep the numbers readable
    ASSERT_TRUE(c);
    // Wired is unevictable, unreclaimable slab, kernel stacks and page tables: 10 + 20 + 30 + 40 =
    // 100.
    EXPECT_EQ(c->wired, 100u);
    EXPECT_EQ(c->compressed, 75u);
    // Active is what remains of the used pages after wired and compressed, 600 − 100 − 75 = 425.
    // It is not read from a field of its own, which is why the three add up to used exactly.
    EXPECT_EQ(c->active, 600u - 100 - 75);
    EXPECT_EQ(c->active + c->wired + c->compressed, 600u);  // = MemTotal − MemAvailable
    EXPECT_EQ(c->inactive, 200u);
    EXPECT_EQ(c->free, 100u);
    // The file pages of both lists, 30 active and 70 inactive. They overlap the other counts and
    // are not part of the used sum.
    EXPECT_EQ(c->fileBacked, 100u);
}

TEST(ProcText, PageCountsNeverExceedUsed) {
    MemInfo m;
    m.memTotal = 1000;
    m.memAvailable = 1200;  // a kernel may report more available than total: used is 0
    m.unevictable = 500;
    auto c = pageCounts(m, 0, 1024);
    ASSERT_TRUE(c);
    // With used at 0 the 500 kB of unevictable memory are capped to 0 too. The subtraction 1000 −
    // 1200 must not wrap round in unsigned arithmetic. Fields left unset count as 0.
    EXPECT_EQ(*c, (VmPageCounts{0, 0, 0, 0, 0, 0}));

    // The 500 kB of unevictable memory set above still apply. Used pages are handed out in a fixed
    // order, first wired, then compressed, then active, so a shortage hits the later ones first.
    m.memAvailable = 900;  // used 100: wired capped at 100, nothing left for compressed or active
    m.zswap = 50;
    c = pageCounts(m, 0, 1024);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->wired, 100u);
    EXPECT_EQ(c->compressed, 0u);
    EXPECT_EQ(c->active, 0u);
}

// The other fields may be missing, as the last check shows, but without total and available there
// is no used figure. A page size of 0 would be a divisor of zero.
TEST(ProcText, PageCountsNeedTotalAvailableAndAPageSize) {
    MemInfo m;
    m.memTotal = 1000;
    EXPECT_FALSE(pageCounts(m, 0, 4096));
    m.memAvailable = 10;
    EXPECT_FALSE(pageCounts(m, 0, 0));
    EXPECT_TRUE(pageCounts(m, 0, 4096));
}

// The "some" line with its avg10 is required. The "full" line may be missing and then counts as 0.
TEST(ProcText, Psi) {
    auto psi = parsePsi("some avg10=12.50 avg60=1.00 avg300=0.00 total=5\nfull avg10=5.00 avg60=0 avg300=0 total=1\n");
    ASSERT_TRUE(psi);
    EXPECT_DOUBLE_EQ(psi->someAvg10, 12.5);
    EXPECT_DOUBLE_EQ(psi->fullAvg10, 5.0);
    psi = parsePsi("some avg10=0.30 avg60=1.00 avg300=0.00 total=5\n");  // no "full" line
    ASSERT_TRUE(psi);
    EXPECT_DOUBLE_EQ(psi->fullAvg10, 0.0);
    EXPECT_FALSE(parsePsi(""));
    EXPECT_FALSE(parsePsi("full avg10=9.00\n"));
    // Common number parsers accept "nan", so it has to be refused explicitly. A NaN compares false
    // with every threshold and could pass for no pressure.
    EXPECT_FALSE(parsePsi("some avg10=nan avg60=0\n"));
    EXPECT_FALSE(parsePsi("some avg60=1.00\n"));
}

// The PSI limits are inclusive: "some" from 10 gives a warning, "full" from 5 is critical,
// whatever the other value is. The limits on the available share are exclusive: below 0.15 gives a
// warning, below 0.05 is critical, so 0.15 and 0.05 themselves still belong to the milder level.
TEST(ProcText, PressureRuleAndItsThresholds) {
    const auto psi = [](double some, double full) { return std::optional<Psi>(Psi{some, full}); };
    const std::optional<double> none;
    EXPECT_EQ(pressureLevel(psi(0, 0), none), PressureLevel::normal);
    EXPECT_EQ(pressureLevel(psi(9.99, 4.99), none), PressureLevel::normal);
    EXPECT_EQ(pressureLevel(psi(10, 0), none), PressureLevel::warning);
    EXPECT_EQ(pressureLevel(psi(0, 5), none), PressureLevel::critical);
    // Plenty of available memory does not soften what PSI reports.
    EXPECT_EQ(pressureLevel(psi(50, 5), 0.9), PressureLevel::critical);
    // MemAvailable alone (no PSI).
    EXPECT_EQ(pressureLevel(std::nullopt, 0.15), PressureLevel::normal);
    EXPECT_EQ(pressureLevel(std::nullopt, 0.1499), PressureLevel::warning);
    EXPECT_EQ(pressureLevel(std::nullopt, 0.05), PressureLevel::warning);
    EXPECT_EQ(pressureLevel(std::nullopt, 0.0499), PressureLevel::critical);
    // Both: the worse one wins.
    EXPECT_EQ(pressureLevel(psi(0, 0), 0.01), PressureLevel::critical);
    EXPECT_EQ(pressureLevel(psi(12, 0), 0.5), PressureLevel::warning);
    // Neither: absent (the sampler's failure value applies).
    EXPECT_EQ(pressureLevel(std::nullopt, std::nullopt), std::nullopt);
    // A share that is not a number counts as missing, not as normal.
    EXPECT_EQ(pressureLevel(std::nullopt, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(ProcText, LoadAndUptime) {
    auto loads = parseLoadAvg("0.52 1.25 2.00 2/345 6789\n");
    ASSERT_TRUE(loads);
    EXPECT_EQ(loads->values, (std::array<double, 3>{0.52, 1.25, 2.0}));
    EXPECT_FALSE(parseLoadAvg("0.52 1.25\n"));
    EXPECT_FALSE(parseLoadAvg("a b c\n"));
    // The first figure is the uptime; the second, the idle time summed over the CPUs, is ignored.
    EXPECT_EQ(parseUptime("12345.67 45678.90\n"), 12345.67);
    EXPECT_FALSE(parseUptime(""));
    EXPECT_FALSE(parseUptime("-3 1"));
}

// Values may stand in double quotes, in single quotes or bare. The quotes are removed and a
// backslash before a quote is resolved.
TEST(ProcText, OsReleaseValues) {
    const std::string_view text = "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nID=debian\nEMPTY=\"\"\n"
                                  "QUOTED=\"a \\\"b\\\" c\"\n";
    EXPECT_EQ(osReleaseValue(text, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(osReleaseValue(text, "VERSION_ID"), "12");
    EXPECT_EQ(osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(osReleaseValue(text, "QUOTED"), "a \"b\" c");
    // An empty value is reported like a missing key, so a caller needs one fallback for both.
    EXPECT_FALSE(osReleaseValue(text, "EMPTY"));
    EXPECT_FALSE(osReleaseValue(text, "PRETTY_NAME"));
    // The key must match up to the equals sign: "NAM" is not found although "NAME" begins with it.
    EXPECT_FALSE(osReleaseValue(text, "NAM"));
}

TEST(ProcText, ZramMemUsed) {
    // The third column is the memory the device takes up in total, which is more than the
    // compressed data of the second column because it includes the allocator's overhead.
    EXPECT_EQ(parseZramMemUsed("209715200 52428800 61440000 0 61440000 100 0 0 0\n"), 61440000u);
    EXPECT_FALSE(parseZramMemUsed("1 2\n"));
}

// A process can put spaces and parentheses into its own name, so the fields can be counted only
// from the last closing parenthesis. Stopping at the first one would give the name "a" and shift
// every field after it.
TEST(ProcText, ProcStatTakesTheNameUpToTheLastParenthesis) {
    auto st = parseProcStat("1234 (a) b (c) d) S 77 1 1 0 -1 4194560 5 100 2 300 250 50 0 0 20 0 1 0 98765 1 2 3\n");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->name, "a) b (c) d");
    EXPECT_EQ(st->ppid, 77);
    // The four fault fields are 5, 100, 2 and 300: own minor, children's minor, own major,
    // children's major. 5 + 2 = 7.
    EXPECT_EQ(st->faults, 7u);  // its own minor and major ones, not its children's
    EXPECT_EQ(st->utime, 250u);
    EXPECT_EQ(st->stime, 50u);
    EXPECT_EQ(st->startTime, 98765u);
    EXPECT_EQ(st->state, 'S');
    EXPECT_EQ(st->threads, 1);
    EXPECT_EQ(st->vsize, 1u);
    EXPECT_EQ(st->rssPages, 2u);
    // A line that ends at the start time (a captured tree) has neither; a garbled one neither.
    const auto shortLine = parseProcStat("7 (a) S 1 1 1 0 -1 4194560 1 0 0 0 250 50 0 0 20 0 1 0 98765\n");
    ASSERT_TRUE(shortLine);
    EXPECT_FALSE(shortLine->vsize);
    EXPECT_FALSE(shortLine->rssPages);
    // Unreadable values after the start time leave just those two fields unset. An error in an
    // earlier field fails the whole line, as ProcStatFailures shows.
    const auto garbled = parseProcStat("7 (a) S 1 1 1 0 -1 4194560 1 0 0 0 250 50 0 0 20 0 1 0 98765 -3 x\n");
    ASSERT_TRUE(garbled);
    EXPECT_FALSE(garbled->vsize);
    EXPECT_FALSE(garbled->rssPages);
}

TEST(ProcText, ProcSchedstat) {
    // The three figures are time on the CPU, time waiting to run and the number of time slices.
    // The waiting time in the middle is dropped.
    EXPECT_EQ(parseProcSchedstat("9126772 3377394 3\n"), (ProcSchedstat{9126772, 3}));
    // A run time of 0 is accepted when a time slice has been counted.
    EXPECT_EQ(parseProcSchedstat("0 0 1\n"), (ProcSchedstat{0, 1}));
    EXPECT_FALSE(parseProcSchedstat("0 0 0\n"));  // no scheduler statistics in this kernel
    EXPECT_FALSE(parseProcSchedstat("12 34\n"));
    EXPECT_FALSE(parseProcSchedstat("x 1 2\n"));
    EXPECT_FALSE(parseProcSchedstat(""));
}

TEST(ProcText, ProcessNamesAreWholeAndOneLine) {
    using namespace std::string_view_literals;
    // "aデータ同期サービス": 1 + 3 × 9 bytes; the kernel keeps 15, cutting 期 after two of its three.
    const std::string full = "a\u30c7\u30fc\u30bf\u540c\u671f\u30b5\u30fc\u30d3\u30b9";
    // The cut falls inside a character: 1 + 4 × 3 = 13 bytes are whole and 2 bytes of the next
    // character remain. With nothing to complete the name, those 2 bytes are dropped, hence the
    // expected substr(0, 13) below.
    const std::string cut = full.substr(0, kCommBytes);
    // The arguments in cmdline are separated by NUL bytes, and a plain literal would end at the
    // first one. Cases that need the later arguments therefore give the length: 24 bytes of
    // argv[0], a NUL, "--x" and a NUL make 29.
    struct Case {
        const char* what;
        std::string comm, exe, cmdline;
        QString expected;
    };
    // Just a name that fills the 15 bytes can have been cut. It is completed from the exe's file
    // name, then from argv[0]'s, and the candidate must begin with the name. Afterwards line
    // breaks and tabs become spaces, other controls a question mark. Some literals are split, as
    // in "\x9b" "c", because a hex escape would otherwise take the following letter as another
    // digit.
    const Case cases[] = {
        {"short name", "bash", "/usr/bin/bash", "bash\0", QStringLiteral("bash")},
        {"short name, longer exe: not cut", "bash", "/usr/bin/bash-5.2", "", QStringLiteral("bash")},
        {"cut, completed by the exe", "verylongprocess", "/usr/bin/verylongprocessname", "",
         QStringLiteral("verylongprocessname")},
        {"cut, exe deleted", "verylongprocess", "/opt/verylongprocessname (deleted)", "",
         QStringLiteral("verylongprocessname")},
        {"cut, exe another program: argv[0]", "verylongprocess", "/usr/bin/python3",
         std::string("./verylongprocess-helper\0--x\0", 29), QStringLiteral("verylongprocess-helper")},
        {"cut, neither completes", "verylongprocess", "/usr/bin/other", std::string("other\0", 6),
         QStringLiteral("verylongprocess")},
        {"15 bytes, exe the same", "verylongprocess", "/usr/bin/verylongprocess", "", QStringLiteral("verylongprocess")},
        {"argv[0] beyond a file name's length", "verylongprocess", "",
         "verylongprocess" + std::string(300, 'x'), QStringLiteral("verylongprocess")},
        {"multi-byte cut, completed from argv[0]", cut, "", "/opt/sync/" + full + std::string("\0-d\0", 4),
         QString::fromStdString(full)},
        {"multi-byte cut, nothing to complete it", cut, "", "",
         QString::fromStdString(full.substr(0, 13))},
        {"newline and tab", "evil\nna\tme", "", "", QStringLiteral("evil na me")},
        {"escape sequence", "\x1b[31mred\x1b[0m", "", "", QStringLiteral("?[31mred?[0m")},
        {"DEL and a C1 control", "a\x7f" "b\xc2\x9b" "c", "", "", QStringLiteral("a?b?c")},
        {"line separator", "a\u2028b", "", "", QStringLiteral("a b")},
        {"invalid bytes", "a\xff" "b", "", "", QStringLiteral("a\ufffdb")},
        // Direction controls would let a name show as another: "\u202eevil.exe\u202dtxt" draws as
        // "txtexe.live".
        {"right-to-left override", "\u202e" "evil.exe" "\u202d" "txt", "", "", QStringLiteral("?evil.exe?txt")},
        {"embeddings and pop", "\u202a" "a" "\u202b" "b" "\u202c", "", "", QStringLiteral("?a?b?")},
        {"isolates", "\u2066" "a" "\u2067" "b" "\u2068" "c" "\u2069", "", "", QStringLiteral("?a?b?c?")},
        {"marks", "a\u200e" "b\u200f" "c\u061c", "", "", QStringLiteral("a?b?c?")},
        {"invisible format characters", "a\u200b" "b\u2060" "c\ufeff", "", "", QStringLiteral("a?b?c?")},
        {"joiners stay", "a\u200d" "b\u200c" "c", "", "", QStringLiteral("a\u200d" "b\u200c" "c")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processName(c.comm, c.exe, c.cmdline), c.expected) << c.what;
        // This checks the table itself: together with the line above it shows that no name
        // contains a line break.
        EXPECT_FALSE(c.expected.contains(u'\n')) << c.what;
    }
}

// One bit decides, 2097152 or 0x200000, not the size of the number. 4194560 is larger but lacks
// that bit, and 2097151 has all the bits below it; neither is a kernel thread.
TEST(ProcText, ProcStatKernelThreadFlag) {
    const struct {
        const char* flags;
        bool kernelThread;
    } cases[] = {
        {"4194560", false},   // a user process (PF_RANDOMIZE | PF_FORKNOEXEC)
        {"2129984", true},    // kthreadd
        {"69238880", true},   // a kworker
        {"2097152", true},    // PF_KTHREAD alone
        {"2097151", false},   // every bit below it
        {"4294967295", true},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("9 (k) S 2 0 0 0 -1 ") + c.flags + " 0 0 0 0 4 5 0 0 20 0 1 0 77 0 0\n";
        const auto st = parseProcStat(text);
        ASSERT_TRUE(st) << c.flags;
        EXPECT_EQ(st->kernelThread, c.kernelThread) << c.flags;
        // These two checks show that reading the flags has not shifted the fields after them.
        EXPECT_EQ(st->utime, 4u) << c.flags;
        EXPECT_EQ(st->startTime, 77u) << c.flags;
    }
    EXPECT_FALSE(parseProcStat("9 (k) S 2 0 0 0 -1 x 0 0 0 0 4 5 0 0 20 0 1 0 77 0 0\n"));
}

TEST(ProcText, ProcStatFailures) {
    EXPECT_FALSE(parseProcStat(""));
    EXPECT_FALSE(parseProcStat("12 (no close S 1 2 3"));
    EXPECT_FALSE(parseProcStat("12 (short) S 1 2 3\n"));
    EXPECT_FALSE(parseProcStat("12 (x) S one 1 1 0 -1 4194560 1 0 0 0 250 50 0 0 20 0 1 0 98765\n"));
    // utime is unsigned, so a negative value fails the line instead of wrapping.
    EXPECT_FALSE(parseProcStat("12 (x) S 1 1 1 0 -1 4194560 1 0 0 0 -250 50 0 0 20 0 1 0 98765\n"));
    // A line break ends the fields: what follows it is none of them.
    EXPECT_FALSE(parseProcStat("12 (x) S 1 1 1 0 -1 4194560 1 0 0 0 250 50\n0 0 20 0 1 0 98765\n"));
    // Both parentheses are there but in the wrong order. A name length computed from their
    // positions would be negative.
    EXPECT_FALSE(parseProcStat("12 )x( S 1 1 1 0 -1 4194560 1 0 0 0 250 50 0 0 20 0 1 0 98765\n"));
    // The explicit length carries the text past the NUL to the end of 98765. The NUL is neither a
    // blank nor the end of the text, so "250" followed by it is not a valid number.
    EXPECT_FALSE(parseProcStat(std::string_view("12 (x) S 1 1 1 0 -1 4194560 1 0 0 0 250\0 50 0 0 20 0 1 0 98765", 62)));
}

TEST(ProcText, ProcStatFieldsMaySitBetweenTabsAndEndWithoutALineBreak) {
    // Runs of blanks count as one separator. Treating each blank as a separator would create empty
    // fields and move the later ones.
    const auto st = parseProcStat("12 (a b) S\t 3 1 1 0 -1 4194560 1 0 0 0 250  50 0 0 20 0 7 0 98765\t4096 9");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->name, "a b");
    EXPECT_EQ(st->ppid, 3);
    EXPECT_EQ(st->stime, 50u);
    EXPECT_EQ(st->threads, 7);
    EXPECT_EQ(st->startTime, 98765u);
    EXPECT_EQ(st->vsize, 4096u);
    EXPECT_EQ(st->rssPages, 9u);
}

// The Uid line gives the real, effective, saved and file system ids in that order. With 1000 first
// and 0 second, as for a set-uid root program, the result must be 0.
TEST(ProcText, ProcStatusUsesTheEffectiveUid) {
    auto st = parseProcStatus("Name:\tx\nUid:\t1000\t0\t0\t0\nVmRSS:\t 300 kB\nRssAnon:\t 100 kB\nVmSwap:\t 7 kB\n");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->effectiveUid, 0u);
    EXPECT_EQ(st->vmRssKb, 300u);
    EXPECT_EQ(st->rssAnonKb, 100u);
    EXPECT_EQ(st->vmSwapKb, 7u);
}

// Kernel threads have no memory lines, so missing ones read as 0. Uid is the one line the checks
// below require.
TEST(ProcText, ProcStatusOfAKernelThreadHasNoMemory) {
    auto st = parseProcStatus("Name:\tkthreadd\nUid:\t0\t0\t0\t0\nThreads:\t1\n");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->vmRssKb, 0u);
    EXPECT_EQ(st->rssAnonKb, 0u);
    EXPECT_EQ(st->vmSwapKb, 0u);
    EXPECT_FALSE(parseProcStatus(""));
    EXPECT_FALSE(parseProcStatus("VmRSS:\t 300 kB\n"));  // no Uid line: not a status text
    EXPECT_FALSE(parseProcStatus("Uid:\tx\n"));
}

TEST(ProcText, ProcIo) {
    auto io = parseProcIo("rchar: 1\nwchar: 2\nread_bytes: 4096\nwrite_bytes: 8192\ncancelled_write_bytes: 5\n");
    ASSERT_TRUE(io);
    // The pair holds bytes read first and bytes written second.
    EXPECT_EQ(io->first, 4096u);
    EXPECT_EQ(io->second, 8192u);
    EXPECT_FALSE(parseProcIo("read_bytes: 4096\n"));
    // "cancelled_write_bytes" ends in the wanted key, so a plain substring search would take its 5
    // for the bytes written.
    EXPECT_FALSE(parseProcIo("cancelled_write_bytes: 5\nread_bytes: 1\n"));
    EXPECT_FALSE(parseProcIo(""));
}

TEST(ProcText, TicksToNanos) {
    EXPECT_EQ(ticksToNanos(300, 100), 3'000'000'000u);
    // The fraction is cut off, not rounded.
    EXPECT_EQ(ticksToNanos(1, 3), 333'333'333u);
    // A tick rate of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(ticksToNanos(5, 0), 0u);
    // 100 years of one core at 100 Hz does not overflow.
    const uint64_t ticks = 100ull * 365 * 24 * 3600 * 100;
    // The ticks are about 3.15e11. Multiplying them by 1e9 before dividing by 100 would reach
    // 3.15e20, beyond the 1.8e19 a uint64_t holds, although the result of 3.15e18 fits.
    EXPECT_EQ(ticksToNanos(ticks, 100), ticks * 10'000'000ull);
}

TEST(ProcText, NetDevSkipsHeadersAndMalformedLines) {
    auto lines = parseNetDev(
        "Inter-|   Receive\n face |bytes    packets\n    lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
        "eth0:100 0 0 0 0 0 0 0 200 0 0 0 0 0 0 0\n  bad: 1 2 3\nnocolon 1 2\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "lo");
    EXPECT_EQ(lines[0].bytesIn, 1u);
    // Eight receive columns come first, so the bytes sent are the ninth value.
    EXPECT_EQ(lines[0].bytesOut, 9u);
    EXPECT_EQ(lines[1].name, "eth0");  // no space after the colon when the counter is wide
    EXPECT_EQ(lines[1].bytesIn, 100u);
    EXPECT_EQ(lines[1].bytesOut, 200u);
    EXPECT_TRUE(parseNetDev("").empty());
}

// The columns are found through the line of names, as their set and order can differ.
// Retransmitted segments are not added on top of InSegs and OutSegs.
TEST(ProcText, TcpSegmentsFromTheNamesAndTheirValues) {
    const std::string_view snmp =
        "Ip: Forwarding DefaultTTL InReceives\nIp: 1 64 100\n"
        "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets CurrEstab "
        "InSegs OutSegs RetransSegs InErrs OutRsts InCsumErrors\n"
        "Tcp: 1 200 120000 -1 204 92 91 0 0 6950 4494 11 0 92 0\n"
        "Udp: InDatagrams NoPorts\nUdp: 5 6\n";
    EXPECT_EQ(parseTcpSegments(snmp), 6950u + 4494u);
    const struct {
        const char* what;
        std::string_view text;
    } absent[] = {
        {"empty", ""},
        {"names only", "Tcp: InSegs OutSegs\n"},
        {"a value missing", "Tcp: InSegs OutSegs\nTcp: 7\n"},
        {"no OutSegs", "Tcp: InSegs RetransSegs\nTcp: 7 8\n"},
        {"not a number", "Tcp: InSegs OutSegs\nTcp: x 8\n"},
    };
    // A missing or unreadable half gives no value, since one direction alone would look like a
    // real but smaller total.
    for (const auto& c : absent) EXPECT_FALSE(parseTcpSegments(c.text)) << c.what;
    // Columns in another order, without a final line break.
    EXPECT_EQ(parseTcpSegments("Tcp: OutSegs MaxConn InSegs\nTcp: 3 -1 4"), 7u);
}

// The digits are read as hexadecimal with or without the 0x prefix, but the prefix alone is not a
// number.
TEST(ProcText, HexFlags) {
    EXPECT_EQ(parseHexFlags("0x1003\n"), 0x1003u);
    EXPECT_EQ(parseHexFlags("9"), 9u);
    EXPECT_FALSE(parseHexFlags(""));
    EXPECT_FALSE(parseHexFlags("0x"));
    EXPECT_FALSE(parseHexFlags("up"));
}

// After the name, sectors read are the third value and sectors written the seventh. The sda1 line
// ends before them and is left out without affecting sda.
TEST(ProcText, DiskStats) {
    auto lines = parseDiskStats("   8       0 sda 1000 10 20000 500 2000 20 40000 900 0 1200 1400\n   8 1 sda1 1 2\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, "sda");
    EXPECT_EQ(lines[0].sectorsRead, 20000u);
    EXPECT_EQ(lines[0].sectorsWritten, 40000u);
    EXPECT_TRUE(parseDiskStats("x y z\n").empty());
}
