// arcvane-cli info: what a file is, its size, depth and resolution, and for WSQ its header values.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "arcvane/engine.hpp"
#include "arcvane/wsq_header.hpp"
#include "cli_commands.h"

namespace fs = std::filesystem;

namespace arcvane::cli {

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

namespace {

struct FileInfo {
    std::string path, format, error;
    Image image;
    bool has_wsq = false;
    WsqHeader wsq;
};

FileInfo inspect(const std::string &path)
{
    FileInfo info;
    info.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        info.error = "No such file";
        return info;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Format *format = engine::format_of(path, bytes);
    if (!format || format->reads == Codec::None) {
        info.error = "Unsupported file extension";
        return info;
    }
    info.format = std::string(format->name);
    if (format->id == "wsq") {
        info.has_wsq = read_wsq_header(bytes, info.wsq, info.error);
        if (!info.has_wsq)
            return info;
    }
    if (!engine::read_image(path, info.image, info.error))
        info.image = Image{};
    return info;
}

void print_json(const FileInfo &f, std::ostream &out)
{
    out << "{\"file\": " << json_string(f.path);
    if (!f.error.empty()) {
        out << ", \"error\": " << json_string(f.error) << "}";
        return;
    }
    out << ", \"format\": " << json_string(f.format) << ", \"width\": " << f.image.width
        << ", \"height\": " << f.image.height << ", \"depth\": " << 8 * f.image.channels
        << ", \"ppi\": " << (f.image.ppi > 0 ? std::to_string(f.image.ppi) : "null");
    if (f.has_wsq) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.3f", f.wsq.bitrate_estimate);
        out << ", \"wsq\": {\"encoder\": " << f.wsq.encoder << ", \"implementation\": " << f.wsq.implementation
            << ", \"bitrate_estimate\": " << rate << ", \"comments\": [";
        for (size_t i = 0; i < f.wsq.comments.size(); ++i) {
            out << (i ? ", " : "") << "{\"text\": " << json_string(f.wsq.comments[i]);
            const auto fields = wsq::nist_comment_fields(f.wsq.comments[i]);
            if (!fields.empty()) {
                out << ", \"nist_com\": {";
                for (size_t k = 0; k < fields.size(); ++k)
                    out << (k ? ", " : "") << json_string(fields[k].first) << ": " << json_string(fields[k].second);
                out << "}";
            }
            out << "}";
        }
        out << "]}";
    }
    out << "}";
}

void print_text(const FileInfo &f, std::ostream &out)
{
    out << f.path << "\n";
    if (!f.error.empty()) {
        out << "  error: " << f.error << "\n";
        return;
    }
    out << "  format: " << f.format << "\n  size: " << f.image.width << " x " << f.image.height
        << "\n  depth: " << 8 * f.image.channels << " bits\n  ppi: "
        << (f.image.ppi > 0 ? std::to_string(f.image.ppi) : "unknown") << "\n";
    if (f.has_wsq) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.3f", f.wsq.bitrate_estimate);
        out << "  encoder: " << f.wsq.encoder << "\n  implementation number: " << f.wsq.implementation
            << "\n  bit rate estimate: " << rate << " bits per pixel\n";
        for (const std::string &comment : f.wsq.comments) {
            const auto fields = wsq::nist_comment_fields(comment);
            if (fields.empty()) {
                out << "  comment: " << comment << "\n";
                continue;
            }
            out << "  NIST_COM:\n";
            for (const auto &[name, value] : fields)
                if (name != "NIST_COM")
                    out << "    " << name << ": " << value << "\n";
        }
    }
}

} // namespace

int run_info(const std::vector<std::string> &args)
{
    bool json = false;
    std::vector<std::string> files;
    for (const std::string &a : args) {
        if (a == "--json")
            json = true;
        else
            files.push_back(a);
    }
    if (files.empty()) {
        return usage("info needs at least one file");
    }
    int status = 0;
    if (json && files.size() > 1)
        std::cout << "[";
    for (size_t i = 0; i < files.size(); ++i) {
        std::vector<uint8_t> bytes;
        if (std::ifstream in(files[i], std::ios::binary); in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (is_transaction(files[i], bytes)) {
            std::cout << (json && i ? ",\n " : "");
            if (!transaction_info(files[i], bytes, json, std::cout))
                status = 1;
            continue;
        }
        const FileInfo info = inspect(files[i]);
        if (!info.error.empty()) {
            status = 1;
            std::cerr << "arcvane-cli: " << files[i] << ": " << info.error << "\n";
        }
        if (json) {
            std::cout << (i ? ",\n " : "");
            print_json(info, std::cout);
        } else {
            print_text(info, std::cout);
        }
    }
    if (json)
        std::cout << (files.size() > 1 ? "]\n" : "\n");
    return status;
}

} // namespace arcvane::cli
