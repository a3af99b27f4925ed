#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <seccomp.h>

// A seccomp filter on the system calls of every thread of the process, built rule by rule and
// loaded once. A call that matches no rule gets the filter's own answer.
class CallFilter
{
public:
    explicit CallFilter(std::uint32_t otherwise);
    ~CallFilter();
    CallFilter(const CallFilter &) = delete;
    CallFilter &operator=(const CallFilter &) = delete;

    void allow(int call, std::initializer_list<scmp_arg_cmp> when = {});
    void refuse(int call, int error, std::initializer_list<scmp_arg_cmp> when = {});
    // Empty when every thread is filtered from now on, otherwise why not.
    std::string load();

private:
    void add(std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> when);

    scmp_filter_ctx m_filter;
    std::uint32_t m_otherwise;
    int m_result = 0;
};
