#pragma once
// A data set of the model's 72 table files written into a temporary folder,
// with data chosen so that every look-up can be predicted: table pair i (in
// the order the model first builds it) is affine with constant i + 1,
//   2-D: (i + 1) + 0.5 u1 + 0.25 u2 on u1 in {-(i+1), 0, i+1}, u2 in {-(i+2), 0, 2(i+2)},
//   1-D: (i + 1) + 0.5 u       on u  in {-(i+1), 0, i+1},
// so every object has its own abscissa range. Files can be removed or
// rewritten one by one to provoke the failures of initialisation.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/ModelData.h"

namespace table_files {

struct FileTable {
    std::string file;
    std::string table;
    int dimension;
};

// Every (file, table) pair the model reads, in the order of its first construction.
inline const std::vector<FileTable>& FileTables() {
    static const std::vector<FileTable> pairs = [] {
        std::vector<FileTable> out;
        for (const gearbox::TableObject& o : gearbox::TableObjects) {
            if (o.fileName == nullptr) continue;
            bool seen = false;
            for (const FileTable& p : out) seen = seen || (p.file == o.fileName && p.table == o.tableName);
            if (!seen) out.push_back({o.fileName, o.tableName, o.dimension});
        }
        return out;
    }();
    return pairs;
}

inline int PairIndex(const std::string& file, const std::string& table) {
    const auto& pairs = FileTables();
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].file == file && pairs[i].table == table) return static_cast<int>(i);
    return -1;
}

inline double Affine1D(int i, double u) { return (i + 1) + 0.5 * u; }
inline double Affine2D(int i, double u1, double u2) { return (i + 1) + 0.5 * u1 + 0.25 * u2; }
inline double MinU1(int i) { return -(i + 1.0); }
inline double MaxU1(int i) { return i + 1.0; }
inline double MinU2(int i) { return -(i + 2.0); }
inline double MaxU2(int i) { return 2.0 * (i + 2.0); }

inline std::string TableText(int i, const std::string& name, int dimension) {
    std::ostringstream t;
    t.precision(17);
    const double a1[3] = {MinU1(i), 0.0, MaxU1(i)};
    if (dimension == 1) {
        t << "double " << name << "(3,2)\n";
        for (double u : a1) t << u << " " << Affine1D(i, u) << "\n";
    } else {
        const double a2[3] = {MinU2(i), 0.0, MaxU2(i)};
        t << "double " << name << "(4,4)\n0 " << a2[0] << " " << a2[1] << " " << a2[2] << "\n";
        for (double u1 : a1) {
            t << u1;
            for (double u2 : a2) t << " " << Affine2D(i, u1, u2);
            t << "\n";
        }
    }
    return t.str();
}

class TableFileSet {
public:
    TableFileSet() {
        char pattern[] = "/tmp/gearbox-tables-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        WriteAll();
    }
    ~TableFileSet() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TableFileSet(const TableFileSet&) = delete;
    TableFileSet& operator=(const TableFileSet&) = delete;

    // The folder with a trailing '/', as a resource directory.
    std::string Directory() const { return dir_ + "/"; }
    std::string Path(const std::string& file) const { return dir_ + "/" + file; }

    static std::vector<std::string> Files() {
        std::vector<std::string> files;
        for (const FileTable& p : FileTables()) {
            bool seen = false;
            for (const std::string& f : files) seen = seen || f == p.file;
            if (!seen) files.push_back(p.file);
        }
        return files;
    }

    // The file as the data set writes it, leaving out one table, or with the
    // text of one table replaced.
    void WriteFile(const std::string& file, const std::string& without = "",
                   const std::map<std::string, std::string>& replaced = {}) const {
        std::ofstream out(Path(file), std::ios::trunc);
        out << "#1\n";
        for (std::size_t i = 0; i < FileTables().size(); ++i) {
            const FileTable& p = FileTables()[i];
            if (p.file != file || p.table == without) continue;
            auto r = replaced.find(p.table);
            out << (r != replaced.end() ? r->second : TableText(static_cast<int>(i), p.table, p.dimension));
        }
    }
    void WriteAll() const {
        for (const std::string& f : Files()) WriteFile(f);
    }
    void Remove(const std::string& file) const { std::remove(Path(file).c_str()); }

private:
    std::string dir_;
};

}  // namespace table_files
