#include "platform/dos/dos_error.h"

#include "platform/dos/dos_call.h"

namespace vortling {
namespace {

// A call the critical-error handler failed (platform/dos/stub.S).
constexpr std::uint16_t kFailedByCriticalError = 83;

struct ErrorKind {
  std::uint16_t error;
  FailureKind kind;
};

// The DOS error codes the program's calls are known to give, the critical
// errors' among them (19 to 34), with the kind the other platforms give
// for the same failure; any other code is a "Path/File access error".
constexpr ErrorKind kKinds[] = {
    {1, FailureKind::illegalFunctionCall}, {2, FailureKind::fileNotFound},
    {3, FailureKind::pathNotFound},        {4, FailureKind::tooManyFiles},
    {5, FailureKind::permissionDenied},    {8, FailureKind::outOfMemory},
    {15, FailureKind::diskNotReady},       {19, FailureKind::permissionDenied},
    {20, FailureKind::diskNotReady},       {21, FailureKind::diskNotReady},
    {22, FailureKind::deviceIoError},      {23, FailureKind::deviceIoError},
    {25, FailureKind::deviceIoError},      {26, FailureKind::deviceIoError},
    {27, FailureKind::deviceIoError},      {28, FailureKind::deviceIoError},
    {29, FailureKind::deviceIoError},      {30, FailureKind::deviceIoError},
    {31, FailureKind::deviceIoError},      {32, FailureKind::permissionDenied},
    {33, FailureKind::permissionDenied},   {34, FailureKind::diskNotReady},
    {39, FailureKind::diskFull},           {82, FailureKind::diskFull},
    {83, FailureKind::deviceIoError},
};

}  // namespace

FailureKind failureKindOfDosError(std::uint16_t error) {
  for (const ErrorKind& entry : kKinds) {
    if (entry.error == error) return entry.kind;
  }
  return FailureKind::pathFileAccessError;
}

Failure dosFailure(std::uint16_t error, Operation operation, std::string_view file) {
  if (error == kFailedByCriticalError) error = dos::criticalError();
  return failureDoing(failureKindOfDosError(error), operation, file);
}

}  // namespace vortling
