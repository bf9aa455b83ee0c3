# Our code is -Wall -Wextra clean; dependency headers come in as system headers.
add_compile_options(-Wall -Wextra)
add_compile_options($<$<CONFIG:Debug>:-D_GLIBCXX_ASSERTIONS>)
# Smaller debug info keeps Debug links and the ccache fast.
add_compile_options($<$<CONFIG:Debug>:-g1>)
