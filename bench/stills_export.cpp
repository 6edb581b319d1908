// The stills grab of a feature-length timeline in both modes (3,000 shots, 6,000 stills; and
// half of it, to show the cost per still does not grow with the timeline), each
// still exported on its own into the private sub-folder and renamed by its place in the grab,
// against the floor of one export call writing the same stills into one folder and one
// listing of it, in the same run. Resolve is a minimal gallery in Python that writes small
// files as Resolve does (a PNG and a .drx per still, named by label), so the figure is the
// bridge's own cost per still: the Python calls and the file moves.
#include <benchmark/benchmark.h>

#include <Python.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "resolve_control/py.h"
#include "resolve_control/python_env.h"
#include "resolve_control/stills.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGallery = R"(
import os

class Still:
    def __init__(self, label):
        self.label = label

class Album:
    def __init__(self, name):
        self.name, self.stills = name, []
    def GetStills(self):
        return list(self.stills)
    def DeleteStills(self, stills):
        self.stills = [s for s in self.stills if s not in stills]
        return True
    def ExportStills(self, stills, folder, prefix, fmt):
        for still in stills:
            base = os.path.join(folder, "%s_%s" % (prefix, still.label))
            with open(base + "." + fmt, "wb") as out:
                out.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 200)
            with open(base + ".drx", "wb") as out:
                out.write(b"<drx/>")
        return True

class Gallery:
    def __init__(self):
        self.albums = [Album("Stills 1")]
        self.current = self.albums[0]
    def GetGalleryStillAlbums(self):
        return list(self.albums)
    def GetAlbumName(self, album):
        return album.name
    def CreateGalleryStillAlbum(self):
        album = Album("Stills %d" % (len(self.albums) + 1))
        self.albums.append(album)
        return album
    def SetAlbumName(self, album, name):
        album.name = name
        return True
    def SetCurrentStillAlbum(self, album):
        self.current = album
        return True

class Timeline:
    def __init__(self, gallery, items):
        self.gallery, self.items = gallery, list(range(items))
    def GetTrackCount(self, kind):
        return 1
    def GetItemListInTrack(self, kind, index):
        return list(self.items)
    def GrabAllStills(self, source):
        album = self.gallery.current
        grabbed = [Still("1.1.%d" % (len(album.stills) + i + 1)) for i in range(len(self.items))]
        album.stills.extend(grabbed)
        return grabbed

class Project:
    def __init__(self, items):
        self.gallery = Gallery()
        self.timeline = Timeline(self.gallery, items)
    def GetGallery(self):
        return self.gallery

class Resolve:
    def GetCurrentPage(self):
        return "color"
    def OpenPage(self, page):
        return True
)";


// A fresh export folder per iteration; removed outside the timed part.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& name)
      : path(fs::temp_directory_path() / ("corvane-bench-stills-" + name + "-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(next()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  static int next() {
    static int n = 0;
    return ++n;
  }
};

// The gallery's module namespace, made once; the caller holds the interpreter lock.
PyObject* gallery_namespace() {
  static PyObject* globals = [] {
    PyObject* dict = PyDict_New();
    PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
    py::Ref ran = py::Ref::steal(PyRun_String(kGallery, Py_file_input, dict, dict));
    if (!ran) std::fprintf(stderr, "gallery: %s\n", py::take_error_text().c_str());
    return dict;
  }();
  return globals;
}

py::Ref evaluate(const char* expression) {
  return py::Ref::steal(PyRun_String(expression, Py_eval_input, gallery_namespace(), gallery_namespace()));
}

void BM_StillsExportOneByOne(benchmark::State& state) {
  prepare_python_env();
  if (auto error = python_start_error()) {
    state.SkipWithError(error->c_str());
    return;
  }
  const auto shots = static_cast<std::size_t>(state.range(0));
  py::GilGuard gil;
  std::vector<std::unique_ptr<Folder>> done;
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<Folder>("one");
    py::Ref resolve = evaluate("Resolve()");
    py::Ref project = evaluate(("Project(" + std::to_string(shots) + ")").c_str());
    py::Ref timeline = py::Ref::steal(PyObject_GetAttrString(project.get(), "timeline"));
    state.ResumeTiming();
    auto out = run_stills_pipeline(resolve.get(), project.get(), timeline.get(), StillSource::Both, folder->path);
    if (!out || out->stills.size() != 2 * shots) {
      state.SkipWithError(out ? "stills missing" : out.error().full().c_str());
      return;
    }
    done.push_back(std::move(folder));
  }
  state.SetItemsProcessed(state.iterations() * 2 * shots);
}

// The floor: the same stills written by one export call into one folder, listed once.
void BM_StillsExportFloorOneCall(benchmark::State& state) {
  prepare_python_env();
  if (auto error = python_start_error()) {
    state.SkipWithError(error->c_str());
    return;
  }
  const auto shots = static_cast<std::size_t>(state.range(0));
  py::GilGuard gil;
  std::vector<std::unique_ptr<Folder>> done;
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<Folder>("floor");
    py::Ref project = evaluate(("Project(" + std::to_string(shots) + ")").c_str());
    py::Ref timeline = py::Ref::steal(PyObject_GetAttrString(project.get(), "timeline"));
    py::Ref album = py::Ref::steal(PyObject_GetAttrString(
        py::Ref::steal(PyObject_GetAttrString(project.get(), "gallery")).get(), "current"));
    (void)py::call_method(timeline.get(), "GrabAllStills", {1});
    (void)py::call_method(timeline.get(), "GrabAllStills", {2});
    state.ResumeTiming();
    auto stills = py::call_method(album.get(), "GetStills");
    auto exported = py::call_method(album.get(), "ExportStills", {*stills, folder->path.string(), "percept", "png"});
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder->path)) ++files;
    if (!exported || files != 4 * shots) {
      state.SkipWithError("floor export failed");
      return;
    }
    done.push_back(std::move(folder));
  }
  state.SetItemsProcessed(state.iterations() * 2 * shots);
}

// Half a feature and a whole one: the cost per still stays the same.
BENCHMARK(BM_StillsExportFloorOneCall)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StillsExportOneByOne)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace corvane

BENCHMARK_MAIN();
