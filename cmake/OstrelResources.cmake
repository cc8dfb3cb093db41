# ostrel_embed_files(TARGET SYMBOL FILE...): builds files (templates, images, texts) into a
# target. The generated header "SYMBOL.h" declares
#     std::string_view SYMBOL(std::string_view file_name);
# which gives a file's bytes by its file name without directory ("" for a name it does not hold).
set(OSTREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OstrelEmbed.cmake)

function(ostrel_embed_files target symbol)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(source ${out_dir}/${symbol}.cpp)
  string(JOIN "|" files ${ARGN})
  add_custom_command(
    OUTPUT ${source} ${out_dir}/${symbol}.h
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} -DOUT_DIR=${out_dir} "-DFILES=${files}" -P ${OSTREL_EMBED_SCRIPT}
    DEPENDS ${ARGN} ${OSTREL_EMBED_SCRIPT}
    COMMENT "Embedding ${symbol}" VERBATIM)
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
