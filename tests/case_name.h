#pragma once

#include <string>

#include <gtest/gtest.h>

// Names a parameterised case by its own `name`, so that case names read the same in
// every build.
struct CaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        return info.param.name;
    }
};

// Names a case by the FPGA version and revision it runs on ("F110Rev3").
struct FpgaCaseName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const
    {
        static const char kHex[] = "0123456789ABCDEF";
        std::string name;
        for (int shift = 12; shift >= 0; shift -= 4)
            name += kHex[(info.param.version >> shift) & 0xF];
        return name + "Rev" + std::to_string(info.param.revision);
    }
};
