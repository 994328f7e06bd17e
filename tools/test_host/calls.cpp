#include "calls.h"

#include <vector>

// ProbeCall(function, arguments, count, removed): pushes the arguments
// (the first one last, so it lies lowest), calls the function with the stack
// aligned to 16 bytes, stores how far the stack pointer moved up during the
// call, and restores the stack whatever the callee did.
extern "C" std::uint32_t ProbeCall(std::uint32_t function, const std::uint32_t* arguments,
                                   std::uint32_t count, std::int32_t* removed)
    __asm__("varnu_host_probe_call");

__asm__(R"(
  .text
  .globl varnu_host_probe_call
varnu_host_probe_call:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %edi
  leal 0(,%ecx,4), %eax
  subl %eax, %esp
  andl $-16, %esp
  addl %eax, %esp
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  movl %esp, %ebx
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  movl %edi, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace varnu_host {

CallResult CallFunction(std::uint32_t function, std::initializer_list<std::uint32_t> arguments) {
  const std::vector<std::uint32_t> words(arguments);
  CallResult result{};
  result.value = ProbeCall(function, words.data(), static_cast<std::uint32_t>(words.size()),
                           &result.removed);
  return result;
}

}  // namespace varnu_host
