/*
 * Sets up the process's log: one spdlog logger that writes to stderr or to a file, a line for each
 * message, as text or JSON. A message goes from the logger to its sink, which has LineFormatter
 * build the line and then writes it. gRPC's own messages enter the same way through fromGrpc.
 * g_file keeps hold of the file sink setup made, so that reopen can switch it to a new file while
 * other threads go on logging.
 */
#include "Log.h"

#include <fcntl.h>
#include <grpc/support/log.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace srv::log {
namespace {

// Writes the time in UTC, so the offset is fixed text. strftime stops at seconds and returns the
// length written, where the milliseconds are then added: 1005 ms after the epoch ends in
// "00:00:01.005+00:00".
void appendTime(const spdlog::details::log_msg &msg, spdlog::memory_buf_t &out)
{
    using namespace std::chrono;
    const auto t = system_clock::to_time_t(msg.time);
    std::tm tm {};
    gmtime_r(&t, &tm);
    const auto ms = duration_cast<milliseconds>(msg.time.time_since_epoch()).count() % 1000;
    char buf[40];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03d+00:00", int(ms));
    out.append(buf, buf + std::strlen(buf));
}

// A message keeps to its line whatever it holds (libpq's errors span several).
void appendTextMessage(spdlog::string_view_t s, spdlog::memory_buf_t &out)
{
    // A newline at the very end is dropped, others become a separator: "a\nb\n" gives "a | b".
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\n') {
            if (i + 1 < s.size())
                out.append(std::string_view(" | "));
        } else if (c == '\r' || c == '\t') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    // This trims the whole line built so far, so an empty message also loses the space after the
    // level's bracket.
    while (out.size() && out[out.size() - 1] == ' ')
        out.resize(out.size() - 1);
}

// Appends s as a quoted JSON string, without its trailing line breaks; those inside are kept as
// escapes, so the record stays on one line.
void appendJsonString(spdlog::string_view_t s, spdlog::memory_buf_t &out)
{
    out.push_back('"');
    size_t end = s.size();
    while (end && (s[end - 1] == '\n' || s[end - 1] == '\r'))
        --end;
    for (size_t i = 0; i < end; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control
        // characters below and pass through unchanged.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out.append(std::string_view("\\\""));
            break;
        case '\\':
            out.append(std::string_view("\\\\"));
            break;
        case '\n':
            out.append(std::string_view("\\n"));
            break;
        case '\r':
            out.append(std::string_view("\\r"));
            break;
        case '\t':
            out.append(std::string_view("\\t"));
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out.append(buf, buf + 6);
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

class LineFormatter final : public spdlog::formatter
{
public:
    explicit LineFormatter(Format format)
        : m_format(format)
    {
    }

    void format(const spdlog::details::log_msg &msg, spdlog::memory_buf_t &out) override
    {
        const auto level = spdlog::level::to_string_view(msg.level);
        if (m_format == Format::Json) {
            out.append(std::string_view("{\"time\":\""));
            appendTime(msg, out);
            out.append(std::string_view("\",\"level\":\""));
            out.append(level.data(), level.data() + level.size());
            out.append(std::string_view("\",\"message\":"));
            appendJsonString(msg.payload, out);
            out.append(std::string_view("}\n"));
            return;
        }
        appendTime(msg, out);
        out.append(std::string_view(" ["));
        out.append(level.data(), level.data() + level.size());
        out.append(std::string_view("] "));
        appendTextMessage(msg.payload, out);
        out.push_back('\n');
    }

    // spdlog clones the formatter to give each sink its own, so the copy must carry the format.
    std::unique_ptr<spdlog::formatter> clone() const override
    {
        return std::make_unique<LineFormatter>(m_format);
    }

private:
    Format m_format;
};

// The log file, opened again by name when logrotate has moved it.
class FileSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    explicit FileSink(std::string path)
        : m_path(std::move(path))
    {
        m_file = open(m_path);
        if (!m_file)
            throw std::runtime_error("no se puede abrir el registro " + m_path);
    }
    ~FileSink() override
    {
        if (m_file)
            std::fclose(m_file);
    }

    bool reopen()
    {
        // Opened before the lock is taken and before the old file is closed: on failure the sink
        // still has a file to write to, and writers do not wait for the open.
        std::FILE *fresh = open(m_path);
        if (!fresh)
            return false;
        // base_sink holds this same mutex while it calls sink_it_ and flush_, so no writer can be
        // using the file being closed.
        std::lock_guard lock(mutex_);
        std::fclose(m_file);
        m_file = fresh;
        return true;
    }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        std::fwrite(line.data(), 1, line.size(), m_file);
    }
    void flush_() override { std::fflush(m_file); }

private:
    // Who may read the log is the operator's to widen: it names users and their addresses.
    static std::FILE *open(const std::string &path)
    {
        // The mode counts only when the file is created, and the umask may narrow it; an existing
        // file keeps its permissions. O_APPEND puts each write at the current end of the file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
        if (fd < 0)
            return nullptr;
        std::FILE *f = ::fdopen(fd, "a");
        // fdopen leaves the descriptor open when it fails; once it succeeds, fclose closes both.
        if (!f)
            ::close(fd);
        return f;
    }

    std::string m_path;
    std::FILE *m_file = nullptr;
};

// Null while the log goes to stderr; otherwise shared with the logger.
std::shared_ptr<FileSink> g_file;

void fromGrpc(gpr_log_func_args *args)
{
    // gRPC's info lines are its own chatter (poller set-up): debug for the server's log.
    const auto level =
        args->severity == GPR_LOG_SEVERITY_ERROR ? spdlog::level::err : spdlog::level::debug;
    spdlog::log(level, "grpc: {}", args->message);
}

} // namespace

Format formatFromName(const std::string &name)
{
    if (name == "text")
        return Format::Text;
    if (name == "json")
        return Format::Json;
    throw std::invalid_argument("formato de registro desconocido: " + name);
}

// The sink is made first: if the file cannot be opened, FileSink throws and the previous logger
// stays in place.
void setup(Format format, const std::string &level, const std::string &file)
{
    spdlog::sink_ptr sink;
    std::shared_ptr<FileSink> fileSink;
    if (file.empty()) {
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
        fileSink = std::make_shared<FileSink>(file);
        sink = fileSink;
    }
    auto logger = std::make_shared<spdlog::logger>("dazarova", sink);
    logger->set_formatter(std::make_unique<LineFormatter>(format));
    // Trace is the lowest level, so each message logged is flushed at once and does not linger in
    // the stdio buffer.
    logger->flush_on(spdlog::level::trace);
    logger->set_level(spdlog::level::from_str(level));
    spdlog::set_default_logger(logger);
    g_file = fileSink;
    // Installed after the default logger is set, because fromGrpc writes to that one.
    gpr_set_log_function(fromGrpc);
    // gRPC's debug chatter only when the server's own log is as verbose.
    gpr_set_log_verbosity(logger->level() <= spdlog::level::debug ? GPR_LOG_SEVERITY_DEBUG
                                                                  : GPR_LOG_SEVERITY_INFO);
}

// With no log file there is nothing to reopen, which counts as success. On failure the error
// itself goes to the old file, still open.
bool reopen()
{
    if (!g_file)
        return true;
    if (g_file->reopen())
        return true;
    spdlog::error("No se puede abrir de nuevo el registro: se sigue escribiendo en el anterior");
    return false;
}

// Removes the scheme from a gRPC peer name but keeps the port: "ipv4:HOST:PORT" becomes
// "HOST:PORT". A peer with another scheme is returned as it came.
std::string clientAddress(const std::string &peer)
{
    for (const char *scheme : {"ipv4:", "ipv6:", "unix:"})
        if (peer.rfind(scheme, 0) == 0)
            return peer.substr(std::strlen(scheme));
    return peer;
}

} // namespace srv::log
