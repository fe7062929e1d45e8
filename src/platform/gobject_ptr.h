#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace platform {

// How a holder takes and drops a reference of a reference-counted C type.
struct GObjectRefs {
  static void ref(gpointer object) { g_object_ref(object); }
  static void unref(gpointer object) { g_object_unref(object); }
  static void sink(gpointer object) { g_object_ref_sink(object); }
};

// Owns one reference to a reference-counted instance. The constructor states where the
// reference comes from, so no path can forget or double an unref.
template <class T, class Refs>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}

  // Takes over a reference the caller already owns (a "transfer full" return).
  static RefPtr adopt(T* object) { return RefPtr(object); }
  // Adds a reference of our own to an object someone else owns ("transfer none").
  static RefPtr ref(T* object) {
    if (object) Refs::ref(object);
    return RefPtr(object);
  }
  // Sinks a floating reference (widgets and other initially unowned objects).
  static RefPtr sink(T* object) {
    if (object) Refs::sink(object);
    return RefPtr(object);
  }

  RefPtr(const RefPtr& other) : object_(other.object_) {
    if (object_) Refs::ref(object_);
  }
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~RefPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(object_, nullptr)) Refs::unref(old);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit RefPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <class T>
using GObjectPtr = RefPtr<T, GObjectRefs>;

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
struct GUriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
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
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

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

// Removes a main-loop source when it goes out of scope. It holds a reference to the source,
// so removing one that has ended already (its callable answered "no more", or it removed
// itself from inside its own run) does nothing.
class SourceGuard {
 public:
  SourceGuard() = default;
  // Takes the source of the default main context with this id (g_idle_add, g_timeout_add).
  explicit SourceGuard(guint id)
      : source_(id ? g_main_context_find_source_by_id(nullptr, id) : nullptr) {
    if (source_) g_source_ref(source_);
  }
  // Takes over the caller's reference to `source`.
  static SourceGuard adopt(GSource* source) {
    SourceGuard guard;
    guard.source_ = source;
    return guard;
  }
  SourceGuard(SourceGuard&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  SourceGuard& operator=(SourceGuard&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::exchange(other.source_, nullptr);
    }
    return *this;
  }
  ~SourceGuard() { reset(); }

  void reset() {
    if (GSource* source = std::exchange(source_, nullptr)) {
      g_source_destroy(source);
      g_source_unref(source);
    }
  }
  // Lets the source run on without this guard.
  void release() {
    if (GSource* source = std::exchange(source_, nullptr)) g_source_unref(source);
  }
  // Whether the source is still waiting to run (or to run again).
  bool pending() const { return source_ && !g_source_is_destroyed(source_); }

 private:
  GSource* source_ = nullptr;
};

}  // namespace platform
