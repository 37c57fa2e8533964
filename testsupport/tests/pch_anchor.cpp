// Only carries the shared precompiled test headers; gtest_main runs nothing.
