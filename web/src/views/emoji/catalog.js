// The picker's emoji catalogue: rows of "emoji|Name|keywords" per category, in picker order.
// A trailing "|tone" marks entries that accept a skin-tone modifier.

const ROWS = {
  'Smileys & Emotion': `
😀|Grinning Face|smile,happy,joy
😃|Grinning Face with Big Eyes|smile,happy,open
😄|Grinning Face with Smiling Eyes|smile,happy,laugh
😁|Beaming Face with Smiling Eyes|grin,happy,teeth
😂|Face with Tears of Joy|laugh,cry,lol
🤣|Rolling on the Floor Laughing|laugh,lol,rofl
😊|Smiling Face with Smiling Eyes|blush,happy,smile
😍|Smiling Face with Heart-Eyes|love,crush,heart
😘|Face Blowing a Kiss|kiss,love,flirt
😎|Smiling Face with Sunglasses|cool,sun,bright
🤔|Thinking Face|think,hmm,wonder
😕|Confused Face|confused,unsure,meh
😢|Crying Face|sad,tear,cry
😭|Loudly Crying Face|cry,sob,sad
😡|Enraged Face|angry,mad,rage
😲|Astonished Face|surprised,shock,wow
😱|Face Screaming in Fear|scream,shocked,fear
🥳|Partying Face|party,celebrate,birthday
😺|Grinning Cat|cat,smile,happy
😹|Cat with Tears of Joy|cat,laugh,joy
❤️|Red Heart|love,heart,like
🔥|Fire|hot,flame,lit
✨|Sparkles|shine,magic,stars
💯|Hundred Points|perfect,score,full`,
  'People & Body': `
👍|Thumbs Up|like,yes,approve|tone
👎|Thumbs Down|no,dislike,bad|tone
👋|Waving Hand|wave,hello,bye|tone
👌|OK Hand|ok,fine,perfect|tone
👏|Clapping Hands|clap,applause,bravo|tone
✊|Raised Fist|fist,power,solidarity|tone
✌️|Victory Hand|peace,victory,two|tone
🙏|Folded Hands|please,pray,thanks|tone
💪|Flexed Biceps|strong,muscle,gym|tone
👀|Eyes|look,see,watch
👮|Police Officer|police,cop,law|tone
👷|Construction Worker|construction,worker,helmet|tone
🕵️|Detective|detective,spy,sleuth|tone
🧑‍🍳|Cook|cook,chef,kitchen|tone
🧑‍🎤|Singer|singer,rock,star|tone
🧑‍💻|Technologist|developer,coder,laptop|tone
🧑‍🚀|Astronaut|astronaut,space,rocket|tone
🤷|Person Shrugging|shrug,whatever,dunno|tone
👍|Thumbs Up|like,yes,agree|tone`,
  'Animals & Nature': `
🐶|Dog Face|dog,puppy,pet
🐱|Cat Face|cat,kitten,pet
🐈|Cat|cat,pet,feline
🐈‍⬛|Black Cat|cat,black,unlucky
🐯|Tiger Face|tiger,cat,wild
🐭|Mouse Face|mouse,rodent,cute
🐰|Rabbit Face|rabbit,bunny,cute
🐻|Bear|bear,teddy,wild
🦊|Fox|fox,clever,wild
🐼|Panda|panda,bear,cute
🐸|Frog|frog,toad,green
🌸|Cherry Blossom|flower,spring,pink
🌹|Rose|flower,love,red
🍃|Leaf Fluttering in Wind|leaf,wind,nature
🌲|Evergreen Tree|tree,pine,forest
🌵|Cactus|cactus,desert,plant
🔥|Fire|hot,flame,burn
🌈|Rainbow|rainbow,colors,pride
⚡|High Voltage|lightning,electric,zap
☀️|Sun|sun,sunny,weather
🌧️|Cloud with Rain|rain,weather,cloud
🌨️|Cloud with Snow|snow,weather,cold
🌙|Crescent Moon|moon,night,sleep
🌊|Water Wave|water,wave,ocean
✨|Sparkles|shine,glitter,stars`,
  'Food & Drink': `
🍎|Red Apple|apple,fruit,red
🍕|Pizza|pizza,cheese,slice
🍔|Hamburger|burger,food,fast
🍪|Cookie|cookie,sweet,snack
☕|Hot Beverage|coffee,tea,hot
🍩|Doughnut|donut,sweet,dessert
🍺|Beer Mug|beer,drink,bar
🎂|Birthday Cake|birthday,cake,party`,
  'Travel & Places': `
🚗|Automobile|car,drive,vehicle
🚌|Bus|bus,transit,vehicle
🚚|Delivery Truck|truck,delivery,vehicle
🚒|Fire Engine|truck,fire,emergency
🚲|Bicycle|bike,cycle,ride
🏍️|Motorcycle|motorcycle,bike,ride
🚀|Rocket|rocket,space,launch
✈️|Airplane|plane,flight,travel`,
  Activities: `
⚽|Soccer Ball|soccer,football,ball
🏀|Basketball|basketball,ball,hoop
🏈|American Football|football,ball,sport
🎮|Video Game|game,controller,play
🏆|Trophy|trophy,winner,prize
🥇|1st Place Medal|medal,gold,first
🎉|Party Popper|celebration,party,tada
🎊|Confetti Ball|confetti,party,celebrate
🎁|Wrapped Gift|gift,present,box
🎃|Jack-O-Lantern|halloween,pumpkin,spooky
✨|Sparkles|magic,shine,stars`,
  Objects: `
📱|Mobile Phone|phone,mobile,cell
💻|Laptop|computer,laptop,work
📷|Camera|camera,photo,picture
📸|Camera with Flash|photo,flash,camera
💡|Light Bulb|light,idea,bulb
🔋|Battery|battery,power,energy
💰|Money Bag|money,cash,rich
🔑|Key|key,lock,password
✏️|Pencil|pencil,write,edit
✂️|Scissors|scissors,cut,tool
📌|Pushpin|pin,location,mark
🎵|Musical Note|music,note,sound
🎤|Microphone|microphone,sing,karaoke
🎧|Headphone|headphone,music,listen
🔒|Locked|lock,secure,private
🔓|Unlocked|unlock,open,public`,
  Symbols: `
💯|Hundred Points|perfect,score,full
⭐|Star|star,favorite,night
❗|Red Exclamation Mark|warning,important,alert
❓|Red Question Mark|question,help,what
✔️|Check Mark|check,done,yes
❌|Cross Mark|cancel,no,wrong
🔄|Counterclockwise Arrows Button|refresh,reload,sync
🔁|Repeat Button|repeat,loop,again
🛑|Stop Sign|stop,halt,sign
➕|Plus|add,plus,math
➖|Minus|remove,minus,math
🆕|New Button|new,fresh,label
🔴|Red Circle|red,circle,dot
🟠|Orange Circle|orange,circle,dot
🟡|Yellow Circle|yellow,circle,dot
🟢|Green Circle|green,circle,dot
🔵|Blue Circle|blue,circle,dot
🟣|Purple Circle|purple,circle,dot
🟤|Brown Circle|brown,circle,dot
⚫|Black Circle|black,circle,dot
⚪|White Circle|white,circle,dot
#️⃣|Keycap Number Sign|hash,number,keycap
©️|Copyright|copyright,law,sign
🏴‍☠️|Pirate Flag|pirate,flag,skull`,
};

const TABS = {
  'Smileys & Emotion': '😀',
  'People & Body': '👍',
  'Animals & Nature': '🐱',
  'Food & Drink': '🍎',
  'Travel & Places': '🚗',
  Activities: '⚽',
  Objects: '💡',
  Symbols: '⭐',
};

export const emojiCategories = Object.freeze(
  Object.keys(ROWS).map((name) => Object.freeze({ name, emoji: TABS[name] })),
);

export const emojiCatalog = Object.freeze(
  Object.entries(ROWS).flatMap(([category, rows]) =>
    rows
      .trim()
      .split('\n')
      .map((row) => {
        const [emoji, name, keywords, tone] = row.split('|');
        const entry = { emoji, name, keywords: keywords.split(','), category };
        if (tone === 'tone') entry.supportsTone = true;
        return Object.freeze(entry);
      }),
  ),
);
