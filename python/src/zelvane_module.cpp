// zelvane._zelvane: the public C calls of zelvane.h for Python.
//
// Each call here returns the raw outcome (status, count, system error) and
// leaves turning it into an exception to zelvane/__init__.py: exception
// classes written in Python pickle without help, and the rules for which
// OSError subclass and which file name are easier to read there. What only
// C can do is here: holding the buffers while the GIL is released, and
// stopping a call when a signal arrives.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include "zelvane.h"

namespace {

// The thread Python runs its signal handlers on, taken at import.
unsigned long g_main_thread = 0;

void SetStop(volatile int* stop) {
#if defined(_MSC_VER)
  _InterlockedExchange(reinterpret_cast<volatile long*>(stop), 1);
#else
  // Relaxed, as the library reads it: the flag carries nothing but itself.
  __atomic_store_n(stop, 1, __ATOMIC_RELAXED);
#endif
}

// A call of the library, given the options to use.
class Call {
 public:
  virtual ~Call() = default;
  virtual ZvStatus Run(const ZvOptions* options) = 0;
};

// How long a call takes, told by the bytes it works on: a file call's
// are unknown before it reads them.
constexpr size_t kUnknownBytes = SIZE_MAX;
// Under this a call is over in a few microseconds on one thread: releasing
// the GIL would cost about as much as it lets others run, and with other
// Python threads busy, taking it back can wait out a switch interval (5 ms).
constexpr size_t kHoldGilBytes = size_t{64} << 10;
// Under this a call on one thread ends within a few milliseconds (about
// 5 ms at the kernels' speed): a Ctrl-C can wait for it unnoticed, so it
// runs on the calling thread. A worker started for it would cost 60 us,
// 1x1 to 640x480 alike, and find the pixels the caller just wrote in
// another processor's cache: a 1920x1080 RGB call on one thread took 40%
// longer there.
constexpr size_t kCallerThreadBytes = size_t{32} << 20;

// Runs `call`, releasing the GIL where that pays. Python runs signal
// handlers only on the main thread, and only while it holds the GIL; a
// long call there that ran to its end with the GIL released would leave
// Ctrl-C unseen until it returned. So on the main thread a long call goes
// to a worker thread while this one wakes every few milliseconds to take
// the GIL and run the handlers; a handler that raises (KeyboardInterrupt)
// sets the call's stop flag, and once the call has ended the exception is
// what the caller gets. Returns false with that exception set.
bool RunReleased(Call& call, unsigned threads, size_t bytes, ZvStatus* status, int* system_error) {
  volatile int stop = 0;
  ZvOptions options;
  std::memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.threads = threads;
  options.stop = &stop;
  options.systemError = system_error;

  if (bytes < kHoldGilBytes) {
    *status = call.Run(&options);
    return true;
  }
  if (bytes < kCallerThreadBytes || PyThread_get_thread_ident() != g_main_thread) {
    Py_BEGIN_ALLOW_THREADS* status = call.Run(&options);
    Py_END_ALLOW_THREADS return true;
  }

  struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    ZvStatus status = ZV_OK;
  } outcome;
  std::thread worker;
#if !defined(_WIN32)
  // Signals are for the main thread to see; the worker inherits the mask.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
#endif
  try {
    worker = std::thread([&call, &options, &outcome] {
      ZvStatus result = call.Run(&options);
      std::lock_guard<std::mutex> lock(outcome.mutex);
      outcome.status = result;
      outcome.done = true;
      outcome.ended.notify_one();
    });
  } catch (...) {
    // No thread to be had: the call runs here, and a Ctrl-C waits for it.
  }
#if !defined(_WIN32)
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  if (!worker.joinable()) {
    Py_BEGIN_ALLOW_THREADS* status = call.Run(&options);
    Py_END_ALLOW_THREADS return true;
  }

  bool interrupted = false;
  for (;;) {
    bool done;
    Py_BEGIN_ALLOW_THREADS {
      std::unique_lock<std::mutex> lock(outcome.mutex);
      done = outcome.ended.wait_for(lock, std::chrono::milliseconds(20),
                                    [&outcome] { return outcome.done; });
    }
    Py_END_ALLOW_THREADS if (done) break;
    if (!interrupted && PyErr_CheckSignals() < 0) {
      interrupted = true;
      SetStop(&stop);
    }
  }
  worker.join();
  *status = outcome.status;
  return !interrupted;
}

// The one reading of the `threads` argument every call takes, into what
// ZvOptions::threads holds.
bool ReadThreads(PyObject* value, unsigned* threads) {
  // True and False are ints to Python, but never a number of threads.
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "threads must be an int, not %s", Py_TYPE(value)->tp_name);
    return false;
  }
  unsigned long long n = PyLong_AsUnsignedLongLong(value);
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_SetString(PyExc_ValueError, "threads must be a whole number from 0 to 2**32 - 1");
    }
    return false;
  }
  if (n > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_ValueError, "threads must be a whole number from 0 to 2**32 - 1");
    return false;
  }
  *threads = static_cast<unsigned>(n);
  return true;
}

// A Py_buffer released however the function leaves.
struct Buffer {
  Py_buffer view{};
  bool held = false;
  bool Get(PyObject* object, int flags) {
    held = PyObject_GetBuffer(object, &view, flags) == 0;
    return held;
  }
  ~Buffer() {
    if (held) PyBuffer_Release(&view);
  }
};

// ---- Files -------------------------------------------------------------

class FileCall : public Call {
 public:
#if defined(_WIN32)
  FileCall(const wchar_t* in, const wchar_t* out) : in_(in), out_(out) {}
  ZvStatus Run(const ZvOptions* options) override { return ZvCharcoalFileW(in_, out_, options); }

 private:
  const wchar_t* in_;
  const wchar_t* out_;
#else
  FileCall(const char* in, const char* out) : in_(in), out_(out) {}
  ZvStatus Run(const ZvOptions* options) override { return ZvCharcoalFile(in_, out_, options); }

 private:
  const char* in_;
  const char* out_;
#endif
};

// file(src, dst, threads) -> (status, system error). POSIX: two bytes
// objects, the names as the system takes them. Windows: two str.
PyObject* File(PyObject*, PyObject* args) {
  PyObject* in_object;
  PyObject* out_object;
  PyObject* threads_object;
  if (!PyArg_ParseTuple(args, "OOO:file", &in_object, &out_object, &threads_object)) return nullptr;
  unsigned threads;
  if (!ReadThreads(threads_object, &threads)) return nullptr;
  ZvStatus status = ZV_OK;
  int system_error = 0;
#if defined(_WIN32)
  wchar_t* in = PyUnicode_AsWideCharString(in_object, nullptr);
  if (!in) return nullptr;
  wchar_t* out = PyUnicode_AsWideCharString(out_object, nullptr);
  if (!out) {
    PyMem_Free(in);
    return nullptr;
  }
  FileCall call(in, out);
  bool finished = RunReleased(call, threads, kUnknownBytes, &status, &system_error);
  PyMem_Free(in);
  PyMem_Free(out);
#else
  if (!PyBytes_Check(in_object) || !PyBytes_Check(out_object)) {
    PyErr_SetString(PyExc_TypeError, "file() takes the two paths as bytes");
    return nullptr;
  }
  // The bytes objects are immutable and held by the caller's frame, so
  // their contents stay put while the GIL is released.
  FileCall call(PyBytes_AS_STRING(in_object), PyBytes_AS_STRING(out_object));
  bool finished = RunReleased(call, threads, kUnknownBytes, &status, &system_error);
#endif
  if (!finished) return nullptr;
  return Py_BuildValue("(ii)", static_cast<int>(status), system_error);
}

// ---- Memory ------------------------------------------------------------

class MemoryCall : public Call {
 public:
  MemoryCall(const void* in, size_t size, void* out, size_t capacity)
      : in_(in), size_(size), out_(out), capacity_(capacity) {}
  ZvStatus Run(const ZvOptions* options) override {
    return ZvCharcoalMemory(in_, size_, out_, capacity_, &written_, options);
  }
  size_t written() const { return written_; }

 private:
  const void* in_;
  size_t size_;
  void* out_;
  size_t capacity_;
  size_t written_ = 0;
};

// The bytes of a bytes-like object, in one piece: a non-contiguous
// exporter is copied.
struct Input {
  Buffer buffer;
  std::vector<char> copy;
  const void* data = nullptr;
  size_t size = 0;
  bool Get(PyObject* object) {
    if (!buffer.Get(object, PyBUF_FULL_RO)) return false;
    size = static_cast<size_t>(buffer.view.len);
    if (PyBuffer_IsContiguous(&buffer.view, 'C')) {
      data = buffer.view.buf;
      return true;
    }
    try {
      copy.resize(size);
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return false;
    }
    if (PyBuffer_ToContiguous(copy.data(), &buffer.view, buffer.view.len, 'C') < 0) return false;
    data = copy.data();
    return true;
  }
};

// memory(src, threads) -> (status, bytes or None, system error)
PyObject* Memory(PyObject*, PyObject* args) {
  PyObject* in_object;
  PyObject* threads_object;
  if (!PyArg_ParseTuple(args, "OO:memory", &in_object, &threads_object)) return nullptr;
  unsigned threads;
  if (!ReadThreads(threads_object, &threads)) return nullptr;
  Input input;
  if (!input.Get(in_object)) return nullptr;
  // The output is never longer than the input. Nobody else sees the new
  // bytes object until it is returned, so it may be written without the GIL.
  PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(input.size));
  if (!out) return nullptr;
  MemoryCall call(input.data, input.size, PyBytes_AS_STRING(out), input.size);
  ZvStatus status = ZV_OK;
  int system_error = 0;
  if (!RunReleased(call, threads, input.size, &status, &system_error)) {
    Py_DECREF(out);
    return nullptr;
  }
  if (status != ZV_OK) {
    Py_DECREF(out);
    return Py_BuildValue("(iOi)", static_cast<int>(status), Py_None, system_error);
  }
  if (call.written() != input.size &&
      _PyBytes_Resize(&out, static_cast<Py_ssize_t>(call.written())) < 0) {
    return nullptr;
  }
  PyObject* result = Py_BuildValue("(iOi)", static_cast<int>(status), out, system_error);
  Py_DECREF(out);
  return result;
}

// into(src, dst, threads) -> (status, bytes written or needed, system error)
PyObject* Into(PyObject*, PyObject* args) {
  PyObject* in_object;
  PyObject* out_object;
  PyObject* threads_object;
  if (!PyArg_ParseTuple(args, "OOO:into", &in_object, &out_object, &threads_object)) return nullptr;
  unsigned threads;
  if (!ReadThreads(threads_object, &threads)) return nullptr;
  Input input;
  if (!input.Get(in_object)) return nullptr;
  Buffer output;
  if (!output.Get(out_object, PyBUF_WRITABLE)) return nullptr;  // contiguous, writable
  MemoryCall call(input.data, input.size, output.view.buf, static_cast<size_t>(output.view.len));
  ZvStatus status = ZV_OK;
  int system_error = 0;
  if (!RunReleased(call, threads, input.size, &status, &system_error)) return nullptr;
  return Py_BuildValue("(ini)", static_cast<int>(status), static_cast<Py_ssize_t>(call.written()),
                       system_error);
}

// ---- Pixels ------------------------------------------------------------

// Where a picture's bytes are: channel c of pixel x in row y is at
// first + y * row + x * pixel + c * channel.
struct Places {
  char* first;
  Py_ssize_t row, pixel, channel;
};

// A picture whose rows may lie anywhere but whose pixels are contiguous
// within a row: the shape the public call takes, in one call.
class RowsCall : public Call {
 public:
  RowsCall(char* first, uint32_t width, uint32_t height, ptrdiff_t stride, ZvPixelFormat format)
      : first_(first), width_(width), height_(height), stride_(stride), format_(format) {}
  ZvStatus Run(const ZvOptions* options) override {
    return ZvCharcoalPixels(first_, width_, height_, stride_, format_, options);
  }

 private:
  char* first_;
  uint32_t width_;
  uint32_t height_;
  ptrdiff_t stride_;
  ZvPixelFormat format_;
};

// Everything else, band by band of rows, so that the result is what the
// contiguous copy's would be, in bounded memory, with each band large
// enough for the call's threads: from one picture into another (copied,
// then changed where it lands while the band is still in the cache), and
// pictures whose pixels do not lie together within a row, gathered into a
// contiguous band, changed there and scattered back (or to the other).
class BandCall : public Call {
 public:
  BandCall(const Places& from, const Places& to, bool to_rows_together, Py_ssize_t height,
           Py_ssize_t width, Py_ssize_t channels, ZvPixelFormat format)
      : from_(from),
        to_(to),
        to_rows_together_(to_rows_together),
        height_(height),
        width_(width),
        channels_(channels),
        format_(format) {}

  ZvStatus Run(const ZvOptions* options) override {
    const size_t row_bytes = static_cast<size_t>(width_) * static_cast<size_t>(channels_);
    const size_t band_rows =
        std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(height_), kBandBytes / row_bytes));
    std::vector<unsigned char> band;
    if (!to_rows_together_) {
      try {
        band.resize(band_rows * row_bytes);
      } catch (const std::bad_alloc&) {
        return ZV_OUT_OF_MEMORY;
      }
    }
    const Places gathered{reinterpret_cast<char*>(band.data()), static_cast<Py_ssize_t>(row_bytes),
                          channels_, 1};
    for (Py_ssize_t top = 0; top < height_; top += static_cast<Py_ssize_t>(band_rows)) {
      if (options->stop && *options->stop) return ZV_STOPPED;
      const Py_ssize_t rows =
          std::min<Py_ssize_t>(static_cast<Py_ssize_t>(band_rows), height_ - top);
      ZvStatus status;
      if (to_rows_together_) {
        Copy(from_, top, to_, top, rows);
        status = ZvCharcoalPixels(
            to_.first + top * to_.row, static_cast<uint32_t>(width_), static_cast<uint32_t>(rows),
            rows == 1 ? static_cast<ptrdiff_t>(row_bytes) : to_.row, format_, options);
      } else {
        Copy(from_, top, gathered, 0, rows);
        status = ZvCharcoalPixels(band.data(), static_cast<uint32_t>(width_),
                                  static_cast<uint32_t>(rows), static_cast<ptrdiff_t>(row_bytes),
                                  format_, options);
        if (status == ZV_OK) Copy(gathered, 0, to_, top, rows);
      }
      if (status != ZV_OK) return status;
    }
    return ZV_OK;
  }

 private:
  static constexpr size_t kBandBytes = 4u << 20;

  // `rows` rows from row a_top of a to row b_top of b.
  void Copy(const Places& a, Py_ssize_t a_top, const Places& b, Py_ssize_t b_top,
            Py_ssize_t rows) const {
    const bool whole_rows = a.pixel == channels_ && a.channel == 1 && b.pixel == channels_ &&
                            b.channel == 1;
    for (Py_ssize_t y = 0; y < rows; ++y) {
      const char* from = a.first + (a_top + y) * a.row;
      char* to = b.first + (b_top + y) * b.row;
      if (whole_rows) {
        std::memcpy(to, from, static_cast<size_t>(width_ * channels_));
        continue;
      }
      for (Py_ssize_t x = 0; x < width_; ++x) {
        for (Py_ssize_t c = 0; c < channels_; ++c) {
          to[x * b.pixel + c * b.channel] = from[x * a.pixel + c * a.channel];
        }
      }
    }
  }

  Places from_, to_;
  bool to_rows_together_;
  Py_ssize_t height_, width_, channels_;
  ZvPixelFormat format_;
};

// Where a (height, width, channels) or (height, width) view of bytes puts
// them; false with ValueError set for any other view.
bool PlacesOf(const Py_buffer& view, Py_ssize_t channels, Places* places) {
  const bool fits = view.itemsize == 1 && ((view.ndim == 3 && view.shape[2] == channels) ||
                                           (view.ndim == 2 && channels == 1));
  if (!fits) {
    PyErr_SetString(PyExc_ValueError, "pixels() takes (height, width, channels) bytes");
    return false;
  }
  places->first = static_cast<char*>(view.buf);
  places->row = view.strides[0];
  places->pixel = view.strides[1];
  // One channel has no step to take.
  places->channel = view.ndim == 3 && channels > 1 ? view.strides[2] : 1;
  return true;
}

// The lowest and one past the highest address a view's bytes take.
void Extent(const Py_buffer& view, const char** low, const char** high) {
  const char* first = static_cast<const char*>(view.buf);
  *low = *high = first;
  for (int d = 0; d < view.ndim; ++d) {
    const Py_ssize_t reach = (view.shape[d] - 1) * view.strides[d];
    if (reach < 0) {
      *low += reach;
    } else {
      *high += reach;
    }
  }
  *high += 1;
}

// Starts a call of pixels() or copied(): the buffer's places, its height and
// width, and the threads; false with an exception set.
bool ReadPixels(PyObject* object, int flags, Py_ssize_t channels, PyObject* threads_object,
                Buffer* buffer, Places* places, unsigned* threads) {
  if (!ReadThreads(threads_object, threads)) return false;
  if (!buffer->Get(object, flags)) return false;
  if (!PlacesOf(buffer->view, channels, places)) return false;
  if (static_cast<unsigned long long>(buffer->view.shape[0]) > 0xFFFFFFFFull ||
      static_cast<unsigned long long>(buffer->view.shape[1]) > 0xFFFFFFFFull) {
    PyErr_SetString(PyExc_ValueError, "the picture is more than 2**32 - 1 pixels wide or high");
    return false;
  }
  return true;
}

// copied(buffer, format, channels, threads) -> (status, bytes or None): the
// result as a new bytes object of rows of pixels one after the other, the
// buffer left as it is; for hosts (Pillow) that take only bytes.
PyObject* Copied(PyObject*, PyObject* args) {
  PyObject* object;
  int format;
  Py_ssize_t channels;
  PyObject* threads_object;
  if (!PyArg_ParseTuple(args, "OinO:copied", &object, &format, &channels, &threads_object)) {
    return nullptr;
  }
  Buffer buffer;
  Places from;
  unsigned threads;
  if (!ReadPixels(object, PyBUF_STRIDES, channels, threads_object, &buffer, &from, &threads)) {
    return nullptr;
  }
  const Py_ssize_t height = buffer.view.shape[0];
  const Py_ssize_t width = buffer.view.shape[1];
  const Py_ssize_t row_bytes = width * channels;
  PyObject* out = PyBytes_FromStringAndSize(nullptr, height * row_bytes);
  if (!out) return nullptr;
  // Nobody else sees the new bytes object until it is returned.
  const Places to{PyBytes_AS_STRING(out), row_bytes, channels, 1};
  ZvStatus status = ZV_OK;
  if (height != 0 && width != 0) {
    BandCall call(from, to, true, height, width, channels, static_cast<ZvPixelFormat>(format));
    int system_error = 0;
    if (!RunReleased(call, threads, static_cast<size_t>(height * row_bytes), &status,
                     &system_error)) {
      Py_DECREF(out);
      return nullptr;
    }
  }
  if (status != ZV_OK) {
    Py_DECREF(out);
    return Py_BuildValue("(iO)", static_cast<int>(status), Py_None);
  }
  PyObject* result = Py_BuildValue("(iO)", static_cast<int>(status), out);
  Py_DECREF(out);
  return result;
}

// pixels(buffer, format, channels, threads, out) -> status: in place, or,
// where out is not None, into out (of the same shape), the buffer left as
// it is. The Python side has checked the shapes, the item format and that
// out is writable; the checks here only keep a wrong caller from touching
// memory outside the buffers.
PyObject* Pixels(PyObject*, PyObject* args) {
  PyObject* object;
  int format;
  Py_ssize_t channels;
  PyObject* threads_object;
  PyObject* out_object;
  if (!PyArg_ParseTuple(args, "OinOO:pixels", &object, &format, &channels, &threads_object,
                        &out_object)) {
    return nullptr;
  }
  const bool into_other = out_object != Py_None;
  Buffer buffer;
  Places from;
  unsigned threads;
  if (!ReadPixels(object, into_other ? PyBUF_STRIDES : PyBUF_STRIDES | PyBUF_WRITABLE, channels,
                  threads_object, &buffer, &from, &threads)) {
    return nullptr;
  }
  Buffer out_buffer;
  if (into_other && !out_buffer.Get(out_object, PyBUF_STRIDES | PyBUF_WRITABLE)) return nullptr;
  const Py_buffer& view = buffer.view;
  const Py_buffer& to_view = into_other ? out_buffer.view : view;
  Places to;
  if (!PlacesOf(to_view, channels, &to)) return nullptr;
  if (to_view.shape[0] != view.shape[0] || to_view.shape[1] != view.shape[1]) {
    PyErr_SetString(PyExc_ValueError, "pixels() takes an out of the buffer's shape");
    return nullptr;
  }
  const Py_ssize_t height = view.shape[0];
  const Py_ssize_t width = view.shape[1];
  if (height == 0 || width == 0) return PyLong_FromLong(ZV_OK);
  const bool same = from.first == to.first && from.row == to.row && from.pixel == to.pixel &&
                    from.channel == to.channel;
  if (into_other && !same) {
    const char *low, *high, *to_low, *to_high;
    Extent(view, &low, &high);
    Extent(to_view, &to_low, &to_high);
    if (low < to_high && to_low < high) {
      PyErr_SetString(PyExc_ValueError, "out overlaps the pixels it is to take");
      return nullptr;
    }
  }
  const Py_ssize_t row_bytes = width * channels;
  const bool to_rows_together = to.pixel == channels && to.channel == 1 &&
                                (height == 1 || to.row >= row_bytes || to.row <= -row_bytes);
  const ZvPixelFormat pixel_format = static_cast<ZvPixelFormat>(format);
  const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(row_bytes);

  ZvStatus status = ZV_OK;
  int system_error = 0;
  bool finished;
  if (same && to_rows_together) {
    RowsCall call(to.first, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                  height == 1 ? row_bytes : to.row, pixel_format);
    finished = RunReleased(call, threads, bytes, &status, &system_error);
  } else {
    BandCall call(from, to, to_rows_together, height, width, channels, pixel_format);
    finished = RunReleased(call, threads, bytes, &status, &system_error);
  }
  if (!finished) return nullptr;
  return PyLong_FromLong(status);
}

// ---- Statuses ----------------------------------------------------------

PyObject* StatusText(PyObject*, PyObject* arg) {
  long status = PyLong_AsLong(arg);
  if (status == -1 && PyErr_Occurred()) return nullptr;
  return PyUnicode_FromString(ZvStatusText(static_cast<ZvStatus>(status)));
}

PyObject* StatusSubject(PyObject*, PyObject* arg) {
  long status = PyLong_AsLong(arg);
  if (status == -1 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(ZvStatusSubject(static_cast<ZvStatus>(status)));
}

// "damaged", "unsupported" or "" by the header's groups.
PyObject* StatusGroup(PyObject*, PyObject* arg) {
  long status = PyLong_AsLong(arg);
  if (status == -1 && PyErr_Occurred()) return nullptr;
  const char* group = ZV_STATUS_IS_DAMAGED(status)       ? "damaged"
                      : ZV_STATUS_IS_UNSUPPORTED(status) ? "unsupported"
                                                         : "";
  return PyUnicode_FromString(group);
}

// ---- Processors --------------------------------------------------------

PyObject* ProcessorCount(PyObject*, PyObject*) {
  return PyLong_FromUnsignedLong(ZvProcessorCount());
}

PyMethodDef kMethods[] = {
    {"file", File, METH_VARARGS, "file(src, dst, threads) -> (status, errno)"},
    {"memory", Memory, METH_VARARGS, "memory(src, threads) -> (status, bytes or None, errno)"},
    {"into", Into, METH_VARARGS, "into(src, dst, threads) -> (status, count, errno)"},
    {"pixels", Pixels, METH_VARARGS, "pixels(buffer, format, channels, threads, out) -> status"},
    {"copied", Copied, METH_VARARGS,
     "copied(buffer, format, channels, threads) -> (status, bytes)"},
    {"status_text", StatusText, METH_O, "status_text(status) -> str"},
    {"status_subject", StatusSubject, METH_O, "status_subject(status) -> int"},
    {"status_group", StatusGroup, METH_O, "status_group(status) -> str"},
    {"processor_count", ProcessorCount, METH_NOARGS, "processor_count() -> int"},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT,
                       "zelvane._zelvane",
                       "The public calls of the Zelvane library; use the zelvane package.",
                       -1,
                       kMethods,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr};

bool AddInt(PyObject* module, const char* name, long value) {
  return PyModule_AddIntConstant(module, name, value) == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__zelvane(void) {
  PyObject* threading = PyImport_ImportModule("threading");
  if (!threading) return nullptr;
  PyObject* main_thread = PyObject_CallMethod(threading, "main_thread", nullptr);
  Py_DECREF(threading);
  if (!main_thread) return nullptr;
  PyObject* ident = PyObject_GetAttrString(main_thread, "ident");
  Py_DECREF(main_thread);
  if (!ident) return nullptr;
  g_main_thread = PyLong_AsUnsignedLong(ident);
  Py_DECREF(ident);
  if (PyErr_Occurred()) return nullptr;

  PyObject* module = PyModule_Create(&kModule);
  if (!module) return nullptr;
  const bool added =
      PyModule_AddStringConstant(module, "version", ZELVANE_PACKAGE_VERSION) == 0 &&
      PyModule_AddStringConstant(module, "library_version", ZvVersion()) == 0 &&
      AddInt(module, "OK", ZV_OK) && AddInt(module, "BAD_ARGUMENT", ZV_BAD_ARGUMENT) &&
      AddInt(module, "OUT_OF_MEMORY", ZV_OUT_OF_MEMORY) && AddInt(module, "STOPPED", ZV_STOPPED) &&
      AddInt(module, "INPUT_PATH_MISSING", ZV_INPUT_PATH_MISSING) &&
      AddInt(module, "INPUT_NOT_REGULAR", ZV_INPUT_NOT_REGULAR) &&
      AddInt(module, "OUTPUT_PATH_MISSING", ZV_OUTPUT_PATH_MISSING) &&
      AddInt(module, "SUBJECT_INPUT", ZV_SUBJECT_INPUT) &&
      AddInt(module, "SUBJECT_OUTPUT", ZV_SUBJECT_OUTPUT) && AddInt(module, "BGR24", ZV_BGR24) &&
      AddInt(module, "RGB24", ZV_RGB24) && AddInt(module, "BGRA32", ZV_BGRA32) &&
      AddInt(module, "RGBA32", ZV_RGBA32) && AddInt(module, "ARGB32", ZV_ARGB32) &&
      AddInt(module, "ABGR32", ZV_ABGR32) && AddInt(module, "GRAY8", ZV_GRAY8);
  if (!added) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
