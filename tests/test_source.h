// A source stream over bytes for the tests: from memory, or through a
// temporary file, which is then read block by block as a file on disk is.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "line_input.h"

struct TestSource {
    std::unique_ptr<SourceStream> in = std::make_unique<SourceStream>();
    std::FILE* file = nullptr;  // the temporary file, when read through one

    // Read from memory, `bytes` must outlive the stream.
    TestSource(const std::string& bytes, bool through_a_file) {
        if (!through_a_file) {
            source_from_memory(*in, bytes.data(), bytes.size());
            return;
        }
        file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::rewind(file);
        source_from_file(*in, file);
    }
    ~TestSource() {
        if (file != nullptr) {
            EXPECT_EQ(std::fclose(file), 0);
        }
    }
    TestSource(const TestSource&) = delete;
    TestSource& operator=(const TestSource&) = delete;
};
