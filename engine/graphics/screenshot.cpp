// Pictures of the frame (F12): the screen is copied at once and written as
// a PNG on a worker thread, so that taking one never holds up a frame.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include "engine/core/core.h"
#include "engine/engine.h"
#include "engine/graphics/graphics.h"

namespace {

enum JobState { JobFree, JobWriting, JobDone };
constexpr int JobCount = 4;
// Pictures of one second share a stem: "-2" ... "-99" tell them apart.
constexpr int MaxSuffix = 99;

struct ScreenshotJob {
    JobState state = JobFree;
    std::thread worker;
    std::vector<uint16_t> pixels;  // R5G6B5, width x height
    int width = 0, height = 0;
    std::string folder, stem;
    int fd = -1;        // the file, made at the call so pictures are named in order
    int openError = 0;  // errno when it could not be made
    std::string path;
    bool ok = false;
    std::string outcome;  // the path written, or why not
};

ScreenshotJob g_Jobs[JobCount];
std::mutex g_JobsLock;

bool EncodePng(FILE* file, const ScreenshotJob& job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row((size_t)job.width * 3);
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)job.width, (png_uint_32)job.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < job.height; ++y) {
        const uint16_t* src = job.pixels.data() + (size_t)y * (size_t)job.width;
        for (int x = 0; x < job.width; ++x) {
            uint16_t p = src[x];
            int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            row[(size_t)x * 3] = (uint8_t)((r << 3) | (r >> 2));
            row[(size_t)x * 3 + 1] = (uint8_t)((g << 2) | (g >> 4));
            row[(size_t)x * 3 + 2] = (uint8_t)((b << 3) | (b >> 2));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A new file of a name not yet taken; -1 with errno when none can be made.
int CreateUnusedFile(const ScreenshotJob& job, std::string* path) {
    for (int suffix = 1; suffix <= MaxSuffix; ++suffix) {
        *path = job.folder + "/" + job.stem + (suffix > 1 ? "-" + std::to_string(suffix) : "") + ".png";
        int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void WriteJob(ScreenshotJob* job) {
    const std::string& path = job->path;
    const int fd = job->fd;
    bool ok = false;
    std::string outcome;
    if (fd < 0) {
        outcome = path + " cannot be made: " + std::strerror(job->openError);
    } else if (FILE* file = fdopen(fd, "wb")) {
        bool encoded = EncodePng(file, *job);
        int error = errno;
        bool closed = std::fclose(file) == 0;
        ok = encoded && closed;
        if (!ok) {
            unlink(path.c_str());  // no half picture left behind
            outcome = path + " could not be written: " + std::strerror(closed ? error : errno);
        }
    } else {
        close(fd);
        unlink(path.c_str());
        outcome = path + " could not be written: out of memory";
    }
    std::lock_guard<std::mutex> hold(g_JobsLock);
    job->ok = ok;
    job->outcome = ok ? path : outcome;
    job->state = JobDone;
}

}  // namespace

int TakeScreenshotRequest() {
    if (!g_Window.screenshotAsked) return 0;
    g_Window.screenshotAsked = 0;
    return 1;
}

int BeginScreenshot(const char* folder, const char* stem) {
    if (!folder || !stem || !g_Screen.started || !g_Screen.pixels) return -1;
    ScreenshotJob* job = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_JobsLock);
        for (ScreenshotJob& j : g_Jobs)
            if (j.state == JobFree && !job) job = &j;
        if (!job) return -1;
        job->state = JobWriting;
    }
    if (job->worker.joinable()) job->worker.join();
    job->width = g_Screen.width;
    job->height = g_Screen.height;
    job->pixels.assign(g_Screen.pixels, g_Screen.pixels + (size_t)job->width * (size_t)job->height);
    job->folder = folder;
    job->stem = stem;
    // The name is taken here, not by the worker: two pictures of one second
    // are named in the order they were asked for.
    job->fd = CreateUnusedFile(*job, &job->path);
    job->openError = job->fd < 0 ? errno : 0;
    job->worker = std::thread(WriteJob, job);
    return 0;
}

int TakeScreenshotOutcome(char* out, int size) {
    std::lock_guard<std::mutex> hold(g_JobsLock);
    for (ScreenshotJob& job : g_Jobs) {
        if (job.state != JobDone) continue;
        if (out && size > 0) std::snprintf(out, (size_t)size, "%s", job.outcome.c_str());
        job.state = JobFree;  // its thread has ended; joined when the slot is used again
        return job.ok ? 1 : -1;
    }
    return 0;
}

int FinishScreenshots() {
    for (ScreenshotJob& job : g_Jobs)
        if (job.worker.joinable()) job.worker.join();
    return 0;
}
