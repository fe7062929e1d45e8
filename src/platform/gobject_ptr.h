#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace platform {

// Owns one reference to a GObject-derived instance. The constructor states where the
// reference comes from, so no path can forget or double an unref.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  GObjectPtr(std::nullptr_t) {}

  // Takes over a reference the caller already owns (a "transfer full" return).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of our own to an object someone else owns ("transfer none").
  static GObjectPtr ref(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr(object);
  }
  // Sinks a floating reference (widgets and other initially unowned objects).
  static GObjectPtr sink(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(object_, nullptr)) g_object_unref(old);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GStrvDeleter {
  void operator()(gchar** v) const { g_strfreev(v); }
};
struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct GKeyFileDeleter {
  void operator()(GKeyFile* k) const { g_key_file_unref(k); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;

// Collects a GError out-parameter: `call(..., err.out())`, then test `err`.
class ErrorSlot {
 public:
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* get() const { return error_; }
  const char* message() const { return error_ ? error_->message : ""; }
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

// Removes a main-loop source when it goes out of scope.
class SourceGuard {
 public:
  SourceGuard() = default;
  explicit SourceGuard(guint id) : id_(id) {}
  SourceGuard(SourceGuard&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceGuard& operator=(SourceGuard&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SourceGuard() { reset(); }
  void reset() {
    if (guint id = std::exchange(id_, 0)) g_source_remove(id);
  }
  guint release() { return std::exchange(id_, 0); }

 private:
  guint id_ = 0;
};

}  // namespace platform
