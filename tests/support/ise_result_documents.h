#pragma once
// Result documents of the speech client (iFlytek) as it answers the categories the program asks
// for: a paper element under xml_result/<category>/rec_paper with total_score (0 to 5) and
// is_rejected, sentence elements and their word elements, each with a total_score.
namespace isetest {

// A word read: paper 4.3215 (86.43), one word 4.3215.
inline constexpr char kWordResult[] = R"(<?xml version="1.0" ?>
<xml_result>
 <read_word lan="en" type="study" version="7,0,0,1024">
  <rec_paper>
   <read_word beg_pos="0" content="apple" end_pos="84" except_info="0" is_rejected="false" total_score="4.3215">
    <sentence beg_pos="0" content="apple" end_pos="84">
     <word beg_pos="16" content="apple" end_pos="72" total_score="4.3215">
      <syll beg_pos="16" content="ae" end_pos="40" serr_msg="0" syll_score="4.5"/>
     </word>
    </sentence>
   </read_word>
  </rec_paper>
 </read_word>
</xml_result>)";

// A sentence read: paper 4.322 (86.44); one sentence 4.1 with words 4.5, 3.0 and 5.0.
inline constexpr char kSentenceResult[] = R"(<?xml version="1.0" ?>
<xml_result>
 <read_sentence lan="en" type="study" version="7,0,0,1024">
  <rec_paper>
   <read_chapter accuracy_score="4.1" content="good morning sir" except_info="0" fluency_score="4.2" integrity_score="5" is_rejected="false" standard_score="4.0" total_score="4.322" word_count="3">
    <sentence beg_pos="0" content="good morning sir" end_pos="171" index="0" total_score="4.1" word_count="3">
     <word beg_pos="0" content="good" end_pos="40" index="0" total_score="4.5"/>
     <word beg_pos="40" content="morning" end_pos="120" index="1" total_score="3.0"/>
     <word beg_pos="120" content="sir" end_pos="171" index="2" total_score="5.0"/>
    </sentence>
   </read_chapter>
  </rec_paper>
 </read_sentence>
</xml_result>)";

// Several sentences read as one text: paper 3.6 (72.00); sentences 3.2, 4.0 (best 80.00), 2.05.
inline constexpr char kBestSentenceResult[] = R"(<?xml version="1.0" ?>
<xml_result>
 <read_sentence lan="en" type="study" version="7,0,0,1024">
  <rec_paper>
   <read_chapter content="one two three" is_rejected="false" total_score="3.6">
    <sentence content="Good morning." index="0" total_score="3.2"><word content="good" total_score="3.2"/></sentence>
    <sentence content="How are you?" index="1" total_score="4.0"><word content="how" total_score="4.0"/></sentence>
    <sentence content="Fine." index="2" total_score="2.05"><word content="fine" total_score="2.05"/></sentence>
   </read_chapter>
  </rec_paper>
 </read_sentence>
</xml_result>)";

// A chapter read: paper 4.5 (90.00); sentences 3.2, 4.6 and 4.1 (best 92.00); words 4.5 and
// 3.0 in the first, 5.0 in the second.
inline constexpr char kChapterResult[] = R"(<?xml version="1.0" ?>
<xml_result>
 <read_chapter lan="en" type="study" version="7,0,0,1024">
  <rec_paper>
   <read_chapter content="a long text" is_rejected="false" total_score="4.5" word_count="3">
    <sentence content="first" index="0" total_score="3.2">
     <word content="first" total_score="4.5"/>
     <word content="words" total_score="3.0"/>
    </sentence>
    <sentence content="second" index="1" total_score="4.6">
     <word content="second" total_score="5.0"/>
     <word content="skipped"/>
    </sentence>
    <sentence content="third" index="2" total_score="4.1"/>
   </read_chapter>
  </rec_paper>
 </read_chapter>
</xml_result>)";

// The client rejected the reading (it does not match the text), though it scored it 4.0.
inline constexpr char kRejectedResult[] = R"(<?xml version="1.0" ?>
<xml_result>
 <read_sentence lan="en" type="study" version="7,0,0,1024">
  <rec_paper>
   <read_chapter content="good morning" except_info="28676" is_rejected="true" total_score="4.0">
    <sentence content="good morning" index="0" total_score="3.9">
     <word content="good" total_score="4.2"/>
     <word content="morning" total_score="3.7"/>
    </sentence>
   </read_chapter>
  </rec_paper>
 </read_sentence>
</xml_result>)";

// A sentence result whose paper carries no total (the client gave up on the reading).
inline constexpr char kMissingTotalResult[] = R"(<?xml version="1.0" ?>
<xml_result>
 <read_sentence lan="en" type="study" version="7,0,0,1024">
  <rec_paper>
   <read_chapter content="good morning" except_info="28680">
    <sentence content="good morning" index="0" total_score="2.5">
     <word content="good" total_score="2.5"/>
    </sentence>
   </read_chapter>
  </rec_paper>
 </read_sentence>
</xml_result>)";

// One result delivered as two texts by successive fetches: the first scores the paper 3.0 with
// word 3.5; the second (the last) 4.0 with word 2.5.
inline constexpr char kFragmentOne[] = R"(<?xml version="1.0" ?>
<xml_result><read_sentence><rec_paper><read_chapter total_score="3.0">
<sentence total_score="3.0"><word content="one" total_score="3.5"/></sentence>
</read_chapter></rec_paper></read_sentence></xml_result>)";
inline constexpr char kFragmentTwo[] = R"(<?xml version="1.0" ?>
<xml_result><read_sentence><rec_paper><read_chapter total_score="4.0">
<sentence total_score="4.0"><word content="two" total_score="2.5"/></sentence>
</read_chapter></rec_paper></read_sentence></xml_result>)";

}  // namespace isetest
