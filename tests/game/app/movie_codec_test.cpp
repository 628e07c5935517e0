// The movie codec over contexts its callers own: two movies written and
// read side by side, records that do not fit, and the file wrappers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "game/app/movie_codec.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

// A run of passes: a counter, two keys and the pad, with the values moving
// so that the writer uses each kind of record; a full check every 7 passes.
std::vector<MoviePassData> Passes(int count, int seed) {
    std::vector<MoviePassData> passes;
    for (int f = 0; f < count; ++f) {
        MoviePassData p;
        // The tick rises 16 per pass, with seed added every fifth pass. For seed 3 at f=5 that is
        // 1000+80+3=1083. Key 1 stays up. The second key moves among 200 to 202 every 10 passes
        // and is down every fourth pass. The pad reads seed every ninth pass.
        p.reads = {MovieRead{MovieReadTick, 0, 1000 + 16 * f + (f % 5 == 0 ? seed : 0), {}},
                   MovieRead{MovieReadKey, 1, 0, {}},
                   MovieRead{MovieReadKey, 200 + (f / 10) % 3, (f + seed) % 4 == 0, {}},
                   MovieRead{MovieReadPad, 1, f % 9 == 0 ? seed : 0, {}}};
        // The check is truncated to a byte, so it wraps as f grows.
        p.check = (uint8_t)(f * 7 + seed);
        // Passes 6, 13, 20 and so on carry a checkpoint.
        p.hasCheckpoint = f % 7 == 6;
        for (int i = 0; i < MovieCheckSlots; ++i) p.checkpoint.fields[i] = (uint8_t)(i * f + seed);
        // Each pass gets its own whole value, so a checkpoint written to the wrong pass would
        // show.
        p.checkpoint.whole = 0x01020304u * (uint32_t)(f + 1);
        passes.push_back(p);
    }
    // The closing pass has one key read, and no check or checkpoint is set.
    MoviePassData end;
    end.isEnd = true;
    end.reads = {MovieRead{MovieReadKey, 1, 1, {}}};
    passes.push_back(end);
    return passes;
}

// The fields are fixed, so two headers differ only in the start argument.
MovieHeader Header(const char* argument) {
    MovieHeader h;
    h.version = MovieFormatVersion;
    h.gameVersion = "test";
    h.startArgument = argument;
    h.saveValue = 12;
    h.dataFingerprint = 0x1122334455667788ull;
    return h;
}

// Reads are compared by kind, arg and value; their keys are not compared. Checks are compared only
// on non-end passes, and checkpoints only where present.
void ExpectSamePasses(const std::vector<MoviePassData>& a, const std::vector<MoviePassData>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t f = 0; f < a.size(); ++f) {
        ASSERT_EQ(a[f].reads.size(), b[f].reads.size()) << f;
        for (size_t i = 0; i < a[f].reads.size(); ++i) {
            EXPECT_EQ(a[f].reads[i].kind, b[f].reads[i].kind) << f;
            EXPECT_EQ(a[f].reads[i].arg, b[f].reads[i].arg) << f;
            EXPECT_EQ(a[f].reads[i].value, b[f].reads[i].value) << f;
        }
        EXPECT_EQ(a[f].isEnd, b[f].isEnd) << f;
        if (a[f].isEnd) continue;
        EXPECT_EQ(a[f].check, b[f].check) << f;
        ASSERT_EQ(a[f].hasCheckpoint, b[f].hasCheckpoint) << f;
        if (a[f].hasCheckpoint) {
            EXPECT_EQ(a[f].checkpoint.whole, b[f].checkpoint.whole) << f;
            EXPECT_EQ(0, memcmp(a[f].checkpoint.fields, b[f].checkpoint.fields, MovieCheckSlots)) << f;
        }
    }
}

TEST(MovieCodec, TwoMoviesWrittenAndReadSideBySideMatchEachAlone) {
    // Both lists have the same length, so one index walks both movies; the seeds make their
    // contents differ.
    const std::vector<MoviePassData> passes[2] = {Passes(40, 3), Passes(40, 11)};
    const MovieHeader headers[2] = {Header(""), Header("7")};
    // Each movie is encoded whole and alone, as the reference.
    const std::string alone[2] = {MovieEncode(headers[0], passes[0]), MovieEncode(headers[1], passes[1])};
    // The two movies must differ, so swapped writers would fail the comparison.
    ASSERT_NE(alone[0], alone[1]);

    // Interleaved, pass by pass, each through its own writer.
    auto writers = std::make_unique<MovieWriter[]>(2);
    // A single scratch buffer of the largest pass size is reused for every record and copied out
    // right after each encode.
    std::vector<uint8_t> buffer(MovieMaxPassBytes);
    std::string together[2];
    for (int m = 0; m < 2; ++m) {
        MovieWriterStart(&writers[m]);
        together[m].append((const char*)buffer.data(), MovieEncodeHeader(headers[m], buffer.data(), buffer.size()));
    }
    for (size_t f = 0; f < passes[0].size(); ++f)
        for (int m = 0; m < 2; ++m) {
            const MoviePassData& p = passes[m][f];
            size_t n = MovieEncodePass(&writers[m], p.reads.data(), (int)p.reads.size(), p.isEnd, p.check,
                                       buffer.data(), buffer.size());
            ASSERT_GT(n, 0u);
            together[m].append((const char*)buffer.data(), n);
            // A checkpoint record follows its own pass. The end pass gets none, as in
            // ExpectSamePasses.
            if (p.hasCheckpoint && !p.isEnd) {
                n = MovieEncodeCheckpoint(&writers[m], p.checkpoint, buffer.data(), buffer.size());
                ASSERT_GT(n, 0u);
                together[m].append((const char*)buffer.data(), n);
            }
        }
    // Matching bytes mean each writer keeps all its state in its own context.
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);

    // Read back side by side, each through its own reader.
    auto readers = std::make_unique<MovieReader[]>(2);
    std::string error;
    for (int m = 0; m < 2; ++m) {
        // Opening reads the header and returns MovieStepPass when passes follow.
        ASSERT_EQ(MovieOpen(&readers[m], (const uint8_t*)alone[m].data(), alone[m].size(), &error), MovieStepPass)
            << error;
        EXPECT_EQ(readers[m].header.startArgument, headers[m].startArgument);
        EXPECT_EQ(readers[m].header.dataFingerprint, headers[m].dataFingerprint);
    }
    std::vector<MoviePassData> read[2];
    for (size_t f = 0; f < passes[0].size(); ++f)
        for (int m = 0; m < 2; ++m) {
            ASSERT_EQ(MovieNextPass(&readers[m], &error), MovieStepPass) << m << " " << f << ": " << error;
            const MovieReader& r = readers[m];
            MoviePassData p;
            // Each pass's values are copied out of the reader before the next MovieNextPass call.
            p.reads.assign(r.reads, r.reads + r.readCount);
            p.isEnd = r.isEnd;
            p.check = r.check;
            p.hasCheckpoint = r.hasCheckpoint;
            p.checkpoint = r.checkpoint;
            read[m].push_back(p);
        }
    for (int m = 0; m < 2; ++m) {
        // After the end pass, the next step reports the movie closed.
        EXPECT_EQ(MovieNextPass(&readers[m], &error), MovieStepClosed);
        ExpectSamePasses(read[m], passes[m]);
    }
}

TEST(MovieCodec, ARecordThatDoesNotFitIsReportedAsNothingWritten) {
    auto writer = std::make_unique<MovieWriter>();
    MovieWriterStart(writer.get());
    const std::vector<MoviePassData> passes = Passes(1, 0);
    uint8_t small[8];
    // Eight bytes cannot hold a header, so 0 means nothing written.
    EXPECT_EQ(MovieEncodeHeader(Header(""), small, sizeof small), 0u);
    // A four-byte room is too small for the first pass.
    EXPECT_EQ(MovieEncodePass(writer.get(), passes[0].reads.data(), (int)passes[0].reads.size(), false, 0, small, 4),
              0u);
    MovieStateHash hash = {};
    EXPECT_EQ(MovieEncodeCheckpoint(writer.get(), hash, small, sizeof small), 0u);
    // The largest records fit the rooms the header names.
    std::vector<MovieRead> keyboards(MovieMaxPassReads, MovieRead{MovieReadKeyboard, -1, INT32_MIN, {}});
    for (MovieRead& r : keyboards) memset(r.keys, 0xFF, sizeof r.keys);
    std::vector<uint8_t> room(MovieMaxPassBytes);
    EXPECT_GT(MovieEncodePass(writer.get(), keyboards.data(), MovieMaxPassReads, false, 0, room.data(), room.size()),
              0u);
    MovieHeader longest = Header("");
    longest.gameVersion.assign(300, 'v');
    // The argument is 10 characters over MovieMaxArgument, and with a 300-character version the
    // header must still fit MovieMaxHeaderBytes.
    longest.startArgument.assign(MovieMaxArgument + 10, 'a');
    std::vector<uint8_t> headerRoom(MovieMaxHeaderBytes);
    EXPECT_GT(MovieEncodeHeader(longest, headerRoom.data(), headerRoom.size()), 0u);
}

TEST(MovieCodec, FilesAreWrittenWholeAndReadBack) {
    TempFolder folder("quellbore-movie-codec-");
    ASSERT_FALSE(folder.path.empty());
    const std::vector<MoviePassData> passes = Passes(30, 5);
    std::string error;
    ASSERT_TRUE(MovieSaveFile((folder / "a.qbm").c_str(), Header("3"), passes, &error)) << error;
    // The file holds exactly the bytes MovieEncode gives.
    EXPECT_EQ(ReadFile(folder / "a.qbm"), MovieEncode(Header("3"), passes));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.qbm.tmp"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(MovieLoadFile((folder / "a.qbm").c_str(), &bytes, &error)) << error;
    MovieHeader header;
    std::vector<MoviePassData> back;
    // A complete movie decodes to MovieStepClosed.
    ASSERT_EQ(MovieDecodeAll(bytes.data(), bytes.size(), &header, &back, &error), MovieStepClosed) << error;
    EXPECT_EQ(header.startArgument, "3");
    ExpectSamePasses(back, passes);

    // What cannot be written or read says so.
    EXPECT_FALSE(MovieSaveFile((folder / "no/such/folder.qbm").c_str(), Header(""), passes, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    // A folder given as the movie is refused as "is not a file".
    EXPECT_FALSE(MovieLoadFile(folder.path.c_str(), &bytes, &error));
    EXPECT_NE(error.find("is not a file"), std::string::npos) << error;
    EXPECT_FALSE(MovieLoadFile((folder / "missing.qbm").c_str(), &bytes, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A read that fails is an error, not a movie cut short: a movie's file
    // open for writing only cannot be read.
    const int fd = open((folder / "a.qbm").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(MovieReadOpenFile(fd, "a.qbm", &bytes, &error));
    close(fd);
    EXPECT_NE(error.find("reading a.qbm failed"), std::string::npos) << error;
    // After a failed read, no partial bytes are left.
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
